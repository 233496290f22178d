// constantly(value): the same value on every call, never called itself.
#include "calls.hpp"
#include "constructor.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Constantly {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* result;  // returned by every call (owned)
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<Constantly>);

namespace constantly {

Constantly* cast(PyObject* op) { return reinterpret_cast<Constantly*>(op); }

PyObject* produce(PyObject* op, PyObject* const*, size_t, PyObject*) {
    HeldObject result(cast(op)->result, cast(op));
    if (!result) {
        return uninitialized(op);  // dropped by the collector
    }
    return result.new_reference();
}

int setup(PyObject* op, PyObject* value) {
    Constantly* self = cast(op);
    set_entry(self->vectorcall, produce);
    if (replace(cast(op), self->result, value) < 0) {
        return -1;
    }
    return 0;
}

// Running __init__ again replaces the value; if parsing fails, the old one is kept.
int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("value");
    PyObject* value;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:constantly", keywords.names, &value)) {
        return -1;
    }
    return setup(op, value);
}

constexpr Signature<1> signature{"constantly", {"value"}, 1};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[1] = {};
    // Parsing comes before allocation, so bad arguments cost no object.
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    Ref op = Ref::steal(PyType_GenericAlloc(&Constantly_Type, 0));
    // The order matters: setup writes through the pointer, so a failed allocation must be caught
    // first.
    if (!op || setup(op.get(), values[0]) < 0) {
        return nullptr;
    }
    return op.release();
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->result);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->result);
    clear_kept(cast(op));
    return 0;
}

PyObject* repr(PyObject* op) {
    return format_held("quandrel.functional.constantly(%S)", op, cast(op)->result);
}

PyGetSetDef getset[] = {
    held_field<&Constantly::result>("value", "The constant value returned on every call."),
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "constantly(value)\n--\n\n"
    "Create a callable that always returns the same value.\n\n"
    "All arguments are ignored and the value is returned unchanged. Unlike\n"
    "always, the value is never called, even when it is callable.\n\n"
    "Args:\n"
    "    value: The value to return.\n\n"
    "Returns:\n"
    "    A callable that ignores its arguments.\n\n"
    "Example:\n"
    "    >>> constantly(42)()\n"
    "    42\n"
    "    >>> constantly(42)(1, 2, x=3)\n"
    "    42";

PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->result).by_type(); }

}  // namespace constantly

constinit PyTypeObject Constantly_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.constantly",
    .tp_basicsize = sizeof(Constantly),
    .tp_dealloc = dealloc<constantly::clear>,
    .tp_vectorcall_offset = offsetof(Constantly, vectorcall),
    .tp_repr = constantly::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = constantly::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = constantly::doc,
    .tp_traverse = constantly::traverse,
    .tp_clear = constantly::clear,
    .tp_methods = pickling::methods<constantly::recipe>,
    .tp_getset = constantly::getset,
    .tp_init = constantly::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Constantly_Type, constantly::build>,
};

}  // namespace quandrel
