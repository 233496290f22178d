// side_effect(function): function(arg) for its effect, then arg itself.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Calls f with the first positional argument, drops what it returns and hands back that same
// argument object. create does all the setup in one step, so f is set once and afterwards changes
// only when clear empties it; call relies on this to use f without holding it. An exception from f
// takes the place of the value.
struct SideEffect {
    PyObject_HEAD
    PyObject* f;  // called for its effect (owned)
    vectorcallfunc vectorcall;
};

static_assert(std::is_standard_layout_v<SideEffect>);

namespace side_effect {

SideEffect* cast(PyObject* op) { return reinterpret_cast<SideEffect*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* /*kwnames*/) {
    // Only positional arguments count, so a call with keywords alone is refused too. Later
    // arguments do not reach f: side_effect(print)(1, 2) prints 1 and returns 1.
    if (PyVectorcall_NARGS(nargsf) == 0) {
        PyErr_SetString(PyExc_TypeError,
                        "side_effect() requires a positional argument: the value to pass on");
        return nullptr;
    }
    PyObject* f = cast(op)->f;  // never replaced: no hold needed
    if (f == nullptr) {         // emptied by the collector
        return uninitialized(op);
    }
    PyObject* result = call_entry(f, args[0]);
    if (result == nullptr) {
        return nullptr;
    }
    Py_DECREF(result);
    // The caller only lends args, so the returned value needs a reference of its own.
    return Py_NewRef(args[0]);
}

constexpr char nesting[] = " while calling side_effect";
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function");
    PyObject* function;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:side_effect", keywords.names, &function)) {
        return nullptr;
    }
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    SideEffect* self = cast(op);
    // The argument tuple only lends function; this reference is the one clear drops. No step after
    // the allocation can fail, so create needs no cleanup path.
    self->f = Py_NewRef(function);
    set_entry(self->vectorcall, vectorcall);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    // f is the only reference an instance owns, so visiting it is enough for the collector to find
    // cycles through it.
    Py_VISIT(cast(op)->f);
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->f);
    return 0;
}

constexpr char doc[] =
    "side_effect(function)\n--\n\n"
    "Execute a function for its side effect, returning the input unchanged.\n\n"
    "function(arg) is called, its result discarded and arg itself returned,\n"
    "so logging or observing fits into a pipeline without changing the data.\n\n"
    "Example:\n"
    "    >>> pipeline = composeN(str.strip, side_effect(print), str.upper)\n"
    "    >>> pipeline('  hi  ')\n"
    "    hi\n"
    "    'HI'";

PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->f).by_type(); }

}  // namespace side_effect

// There is no tp_init, so calling __init__ again leaves f as it was. There is no tp_descr_get
// either: read through an instance of a class that stores it, the object stays unbound and the
// instance is not passed as the value.
constinit PyTypeObject SideEffect_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.side_effect",
    .tp_basicsize = sizeof(SideEffect),
    .tp_dealloc = dealloc<side_effect::clear, false, false, drops_free_nothing<&SideEffect::f>>,
    .tp_vectorcall_offset = offsetof(SideEffect, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = side_effect::doc,
    .tp_traverse = side_effect::traverse,
    .tp_clear = side_effect::clear,
    .tp_methods = pickling::methods<side_effect::recipe>,
    .tp_new = side_effect::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
