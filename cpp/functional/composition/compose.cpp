// composeN(*functions): the first function gets the caller's arguments, each
// further one the previous result. The container is read afresh at every call.
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Compose {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* functions;  // the container exactly as given (owned)
};

static_assert(std::is_standard_layout_v<Compose>);

namespace compose {

Compose* cast(PyObject* op) { return reinterpret_cast<Compose*>(op); }

PyObject* no_functions() {
    PyErr_SetString(PyExc_TypeError,
                    "composeN has no functions to call: its container is empty or exhausted");
    return nullptr;
}

PyObject* call_tuple(PyObject* functions, PyObject* const* args, size_t nargsf,
                     PyObject* kwnames) {
    Py_ssize_t n = PyTuple_GET_SIZE(functions);
    if (n == 0) {
        return no_functions();
    }
    Ref result = Ref::steal(call_entry(PyTuple_GET_ITEM(functions, 0), args, nargsf,
                                                kwnames));
    for (Py_ssize_t i = 1; result && i < n; ++i) {
        result = Ref::steal(call_entry(PyTuple_GET_ITEM(functions, i), result.get()));
    }
    return result.release();
}

// Read live: a function may append to or shrink the list while the chain runs.
PyObject* call_list(PyObject* functions, PyObject* const* args, size_t nargsf,
                    PyObject* kwnames) {
    if (PyList_GET_SIZE(functions) == 0) {
        return no_functions();
    }
    Ref function = Ref::borrow(PyList_GET_ITEM(functions, 0));
    Ref result = Ref::steal(call_entry(function.get(), args, nargsf, kwnames));
    for (Py_ssize_t i = 1; result && i < PyList_GET_SIZE(functions); ++i) {
        function = Ref::borrow(PyList_GET_ITEM(functions, i));
        result = Ref::steal(call_entry(function.get(), result.get()));
    }
    return result.release();
}

PyObject* call_iterable(PyObject* functions, PyObject* const* args, size_t nargsf,
                        PyObject* kwnames) {
    Ref iterator = Ref::steal(PyObject_GetIter(functions));
    if (!iterator) {
        return nullptr;
    }
    Ref function = Ref::steal(PyIter_Next(iterator.get()));
    if (!function) {
        return PyErr_Occurred() ? nullptr : no_functions();
    }
    Ref result = Ref::steal(call_entry(function.get(), args, nargsf, kwnames));
    while (result) {
        function = Ref::steal(PyIter_Next(iterator.get()));
        if (!function) {
            break;
        }
        result = Ref::steal(call_entry(function.get(), result.get()));
    }
    if (PyErr_Occurred()) {
        return nullptr;  // a call or the iteration failed; result is released
    }
    return result.release();
}

PyObject* vectorcall(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Held for the whole call: a function may re-run __init__ on this instance.
    Ref functions = Ref::borrow(cast(op)->functions);
    RecursionGuard guard;
    if (!guard.enter(" while calling composeN")) {
        return nullptr;
    }
    PyObject* result;
    if (PyTuple_CheckExact(functions.get())) {
        result = call_tuple(functions.get(), args, nargsf, kwnames);
    } else if (PyList_CheckExact(functions.get())) {
        result = call_list(functions.get(), args, nargsf, kwnames);
    } else {
        result = call_iterable(functions.get(), args, nargsf, kwnames);
    }
    guard.leave();
    return result;
}

int init(PyObject* op, PyObject* args, PyObject* /*kwds: ignored*/) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) {
        PyErr_SetString(PyExc_TypeError, "compose takes at least one argument");
        return -1;
    }
    Compose* self = cast(op);
    Py_XSETREF(self->functions, Py_NewRef(n == 1 ? PyTuple_GET_ITEM(args, 0) : args));
    self->vectorcall = vectorcall;
    return 0;
}

// Keywords are ignored here too; the functions are kept in a tuple of
// their own, as the generic path keeps its argument tuple.
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* /*kwnames: ignored*/) {
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError, "compose takes at least one argument");
        return nullptr;
    }
    Ref functions = nargs == 1 ? Ref::borrow(args[0]) : Ref::steal(tuple_of(args, nargs));
    if (!functions) {
        return nullptr;
    }
    PyObject* op = allocate_exact<Compose>(&Compose_Type);
    if (op == nullptr) {
        return nullptr;
    }
    cast(op)->functions = functions.release();
    cast(op)->vectorcall = vectorcall;
    PyObject_GC_Track(op);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->functions);
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->functions);
    return 0;
}

PyObject* repr(PyObject* op) {
    return format_held("quandrel.functional.Compose%S", cast(op)->functions);
}

PyMemberDef members[] = {
    {.name = "functions", .type = T_OBJECT, .offset = offsetof(Compose, functions),
     .flags = READONLY, .doc = "The sequence of functions to compose."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "composeN(*functions)\n--\n\n"
    "Compose multiple functions into a single callable.\n\n"
    "The first function is called with all arguments, its result is passed to\n"
    "the second, and so on: composeN runs left to right, composeN(f, g)(x) ==\n"
    "g(f(x)), the reverse of compose(f, g) and of the usual compose of other\n"
    "libraries. Tuple and list containers take an optimized path; any other\n"
    "iterable falls back to generic iteration. A lone argument is the\n"
    "container of the functions, and a list is read at every call.\n\n"
    "Args:\n"
    "    *functions: One or more callables, or a single iterable of callables.\n\n"
    "Returns:\n"
    "    A callable that applies the functions in order, the last one outermost.\n\n"
    "Example:\n"
    "    >>> strip_upper = composeN(str.strip, str.upper)\n"
    "    >>> strip_upper('  hello  ')\n"
    "    'HELLO'\n"
    "    >>> composeN(str.split, len)('a b c'), compose(len, str.split)('a b c')\n"
    "    (3, 3)";

// The container as it is, always as the one argument: one argument is
// stored unchanged, so the rebuilt instance holds the same container.
PyObject* recipe(PyObject* op) {
    return (pickling::Rebuild(op, 1) << cast(op)->functions).by_type();
}

}  // namespace compose

constinit PyTypeObject Compose_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.composeN",
    .tp_basicsize = sizeof(Compose),
    .tp_dealloc = dealloc<compose::clear>,
    .tp_vectorcall_offset = offsetof(Compose, vectorcall),
    .tp_repr = compose::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = compose::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = compose::doc,
    .tp_traverse = compose::traverse,
    .tp_clear = compose::clear,
    .tp_methods = pickling::methods<compose::recipe>,
    .tp_members = compose::members,
    .tp_init = compose::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Compose_Type, compose::build>,
};

}  // namespace quandrel
