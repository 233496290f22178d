// when_not_none(target): target called only when no argument, positional or
// keyword, is None; it also stands in for target's attributes.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Wraps one callable so that a call with None among its arguments returns None without reaching
// it. setup checks and stores the target and then the vectorcall entry; init and build both end in
// it, so the two ways of constructing follow the same rules. call scans the argument array first
// and then passes it on unchanged through call_held, since __init__ can replace the target
// meanwhile. The type object's forwarding slots are bound to the same target field.
struct WhenNotNone {
    PyObject_HEAD
    FastCall target;  // (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<WhenNotNone>);

namespace when_not_none {

WhenNotNone* cast(PyObject* op) { return reinterpret_cast<WhenNotNone*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Keyword values follow the positional arguments in the same array.
    Py_ssize_t n = PyVectorcall_NARGS(nargsf) + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    // For f(1, None, key=2), n is 2 + 1 = 3 and the loop stops at i = 1. With no arguments n is 0,
    // so the target is called.
    for (Py_ssize_t i = 0; i < n; ++i) {
        // This compares identity, so no argument's own __eq__ runs, and a None inside a list or
        // tuple does not count.
        if (args[i] == Py_None) {
            Py_RETURN_NONE;
        }
    }
    return call_held(cast(op)->target, cast(op), args, nargsf, kwnames);
}

constexpr char where[] = " while calling when_not_none";
constexpr auto vectorcall = guarded<where, call>;

int setup(PyObject* op, PyObject* target) {
    // The check precedes the replacement, so a refused second __init__ keeps the former target.
    // None is refused here as well, not being callable.
    if (!PyCallable_Check(target)) {
        PyErr_Format(PyExc_TypeError,
                     "Error constructing: %s, parameter target: %S must be callable",
                     Py_TYPE(op)->tp_name, target);
        return -1;
    }
    if (replace(cast(op), cast(op)->target, target) < 0) {
        return -1;
    }
    // Reached only once the target is stored. An object made by tp_new alone still has a null
    // entry, and calling it raises TypeError.
    set_entry(cast(op)->vectorcall, vectorcall);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("target");
    PyObject* target;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:when_not_none", keywords.names, &target)) {
        return -1;
    }
    return setup(op, target);
}

constexpr Signature<1> signature{"when_not_none", {"target"}, 1};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[1] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    // Does the work of tp_new and init without building an argument tuple. If setup fails, Ref
    // drops the new object, whose unfilled fields are null.
    Ref op = Ref::steal(PyType_GenericAlloc(&WhenNotNone_Type, 0));
    if (!op || setup(op.get(), values[0]) < 0) {
        return nullptr;
    }
    return op.release();
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->target.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->target.callable);
    clear_kept(cast(op));
    return 0;
}

PyObject* repr(PyObject* op) {
    // Serves tp_str as well as tp_repr, so str() and repr() of the wrapper agree.
    return format_held("quandrel.functional.when_not_none(%S)", op, cast(op)->target.callable);
}

constexpr char doc[] =
    "when_not_none(target)\n--\n\n"
    "Call target only if all arguments are not None.\n\n"
    "If any positional or keyword argument is None, the call returns None at\n"
    "once without calling target. Attribute reads and writes act on target.\n\n"
    "Example:\n"
    "    >>> add = when_not_none(lambda a, b: a + b)\n"
    "    >>> add(1, 2), add(1, None)\n"
    "    (3, None)";

PyObject* recipe(PyObject* op) {
    return (pickling::Rebuild(op, 1) << cast(op)->target).by_type();
}

}  // namespace when_not_none

// tp_vectorcall handles ordinary calls of the type, while an explicit __init__ still goes through
// tp_init, so a change to the parameters has to be made in both init and signature. The method
// descriptor flag lets the interpreter skip creating a bound method and pass the instance as first
// argument, which must match what descr_get's binding does.
constinit PyTypeObject WhenNotNone_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.when_not_none",
    .tp_basicsize = sizeof(WhenNotNone),
    .tp_dealloc = dealloc<when_not_none::clear>,
    .tp_vectorcall_offset = offsetof(WhenNotNone, vectorcall),
    .tp_repr = when_not_none::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = when_not_none::repr,
    .tp_getattro = forwarding::getattro<WhenNotNone, &WhenNotNone::target>,
    .tp_setattro = forwarding::setattro<WhenNotNone, &WhenNotNone::target>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = when_not_none::doc,
    .tp_traverse = when_not_none::traverse,
    .tp_clear = when_not_none::clear,
    .tp_methods = pickling::methods<when_not_none::recipe>,
    .tp_descr_get = descr_get,
    .tp_init = when_not_none::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&WhenNotNone_Type, when_not_none::build>,
};

}  // namespace quandrel
