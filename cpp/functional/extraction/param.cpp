// param(name, index): the keyword argument `name` when the call has one,
// else the positional argument at `index`.
#include "calls.hpp"
#include "constructor.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Param {
    PyObject_HEAD
    int index;       // positional fallback, >= 0
    PyObject* name;  // the keyword looked up, a str (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<Param>);

namespace param {

Param* cast(PyObject* op) { return reinterpret_cast<Param*>(op); }

// Where `name` stands among the keyword names, or -1. Names written in the
// call are interned, so identity finds them; a name built at run time is
// equal without being the same object.
Py_ssize_t find_keyword(PyObject* name, PyObject* kwnames) {
    Py_ssize_t k = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < k; ++i) {
        if (PyTuple_GET_ITEM(kwnames, i) == name) {
            return i;
        }
    }
    for (Py_ssize_t i = 0; i < k; ++i) {
        // Both are str: the comparison runs no user code and cannot fail.
        if (PyUnicode_Compare(PyTuple_GET_ITEM(kwnames, i), name) == 0) {
            return i;
        }
    }
    return -1;
}

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Param* self = cast(op);
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    if (kwnames != nullptr) {
        HeldObject name(self->name, self);  // __init__ may run again on another thread
        if (Py_ssize_t i = find_keyword(name.get(), kwnames); i >= 0) {
            return Py_NewRef(args[p + i]);
        }
    }
    if (int index = compat::load_shared(self->index); index < p) {
        return Py_NewRef(args[index]);
    }
    Ref name = Ref::steal(read_held(op, self->name));  // str() of a subclass may re-run __init__
    PyErr_Format(PyExc_ValueError, "Parameter: %S wasn't passed on call", name.get());
    return nullptr;
}

int setup(PyObject* op, PyObject* name, int index) {
    if (index < 0) {
        PyErr_SetString(PyExc_ValueError, "param index must be >= 0");
        return -1;
    }
    Param* self = cast(op);
    if (replace(self, self->name, name) < 0) {
        return -1;
    }
    compat::store_shared(self->index, index);
    set_entry(self->vectorcall, call);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("name", "index");
    PyObject* name;
    int index;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!O&:param", keywords.names, &PyUnicode_Type,
                                     &name, converter<int, convert_int>, &index)) {
        return -1;
    }
    return setup(op, name, index);
}

constexpr Signature<2> signature{"param", {"name", "index"}, 2};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* name = nullptr;
    int index = 0;
    if (parse_arguments(signature, args, nargs, kwnames, [&](size_t i, PyObject* value) {
            if (i == 0) {
                name = value;
                return check_type(signature.function, 1, value, &PyUnicode_Type);
            }
            return convert_int(value, &index);
        }) < 0) {
        return nullptr;
    }
    Ref op = Ref::steal(PyType_GenericAlloc(&Param_Type, 0));
    if (!op || setup(op.get(), name, index) < 0) {
        return nullptr;
    }
    return op.release();
}

void dealloc(PyObject* op) {
    Py_XDECREF(cast(op)->name);
    clear_kept(cast(op));
    Py_TYPE(op)->tp_free(op);
}

PyObject* repr(PyObject* op) {
    Param* self = cast(op);
    // str() of a str subclass may run code that re-runs __init__; the shown
    // name is held. Before __init__ it is the interpreter's NULL placeholder.
    Ref name = Ref::steal(read_held(op, self->name));
    Ref shown = Ref::steal(PyObject_Str(name.get()));
    if (!shown) {
        return nullptr;
    }
    return PyUnicode_FromFormat("quandrel.functional.param(name = %S index = %i)", shown.get(),
                                self->index);
}

PyGetSetDef getset[] = {
    held_field<&Param::name>("name", "The parameter name to look up in kwargs."),
    int_field<&Param::index>("index", "The positional index to use if name not in kwargs."),
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "param(name, index)\n--\n\n"
    "Extract a named or positional parameter from arguments.\n\n"
    "Searches kwargs for name first, then falls back to args[index].\n"
    "Raises ValueError if the parameter is not found.\n\n"
    "Example:\n"
    "    >>> param('x', 0)(1, 2, 3)\n"
    "    1\n"
    "    >>> param('x', 0)(x=42)\n"
    "    42\n"
    "    >>> param('x', 0)(1, x=42)  # the keyword is searched first\n"
    "    42";

PyObject* recipe(PyObject* op) {
    Param* self = cast(op);
    return (pickling::Rebuild(op, 2) << self->name).number(self->index).by_type();
}

}  // namespace param

constinit PyTypeObject Param_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.param",
    .tp_basicsize = sizeof(Param),
    .tp_dealloc = param::dealloc,
    .tp_vectorcall_offset = offsetof(Param, vectorcall),
    .tp_repr = param::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = param::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = param::doc,
    .tp_methods = pickling::methods<param::recipe>,
    .tp_getset = param::getset,
    .tp_init = param::init,
    .tp_new = PyType_GenericNew,
    .tp_vectorcall = constructor<&Param_Type, param::build>,
};

}  // namespace quandrel
