// if_then_else(test, then, otherwise, from_arg=0): the test sees the
// positional arguments from `from_arg` on; the branch it picks gets them all.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct IfThenElse {
    PyObject_HEAD
    int from_arg;        // first positional argument the test sees
    FastCall test;       // (owned)
    FastCall then;       // empty when given as None (owned)
    FastCall otherwise;  // empty when given as None (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<IfThenElse>);

namespace if_then_else {

IfThenElse* cast(PyObject* op) { return reinterpret_cast<IfThenElse*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    IfThenElse* self = cast(op);
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    Py_ssize_t from = compat::load_shared(self->from_arg);  // __init__ may store another
    // The window must start inside the positional arguments: a negative or
    // too large start would hand the test memory that is not the caller's.
    if (from < 0 || from > n) {
        PyErr_Format(PyExc_RuntimeError,
                     "error calling if_then_else from_arg %i, when only %zd positional parameters",
                     static_cast<int>(from), n);
        return nullptr;
    }
    // A plain count: the slot before the window is a caller's argument.
    PyObject* result =
        call_held(self->test, cast(op), args + from, static_cast<size_t>(n - from), kwnames);
    int truth = result != nullptr ? consume_truth(result) : -1;
    if (truth < 0) {
        return nullptr;
    }
    if (Held branch = Held::optional(truth ? self->then : self->otherwise, self); branch) {
        return branch(args, nargsf, kwnames);
    }
    // A branch given as None answers with the one positional argument.
    return Py_NewRef(n == 1 ? args[0] : Py_None);
}

constexpr char where[] = " while calling if_then_else";
constexpr auto vectorcall = guarded<where, call>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("test", "then", "otherwise", "from_arg");
    PyObject* test;
    PyObject* then;
    PyObject* otherwise;
    int from_arg = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO|O&:if_then_else", keywords.names, &test,
                                     &then, &otherwise, converter<int, convert_int>, &from_arg)) {
        return -1;
    }
    // The test is always called, so it cannot be None; a branch can.
    if (require_callable("test", test) < 0) {
        return -1;
    }
    if (then != Py_None && require_callable("then", then) < 0) {
        return -1;
    }
    if (otherwise != Py_None && require_callable("otherwise", otherwise) < 0) {
        return -1;
    }
    IfThenElse* self = cast(op);
    if (replace(cast(op), self->test, test) < 0 ||
        replace(cast(op), self->then, then != Py_None ? then : nullptr) < 0 ||
        replace(cast(op), self->otherwise, otherwise != Py_None ? otherwise : nullptr) < 0) {
        return -1;
    }
    // A negative one is kept: every call then refuses it.
    compat::store_shared(self->from_arg, from_arg);
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    IfThenElse* self = cast(op);
    Py_VISIT(self->test.callable);
    Py_VISIT(self->then.callable);
    Py_VISIT(self->otherwise.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    IfThenElse* self = cast(op);
    Py_CLEAR(self->test.callable);
    Py_CLEAR(self->then.callable);
    Py_CLEAR(self->otherwise.callable);
    clear_kept(cast(op));
    return 0;
}

constexpr char doc[] =
    "if_then_else(test, then, otherwise, from_arg=0)\n--\n\n"
    "Conditional dispatch with optional argument slicing.\n\n"
    "test is called with the positional arguments from position from_arg on\n"
    "(and every keyword argument); a truthy answer calls then, a falsy one\n"
    "otherwise, each with all the arguments.\n\n"
    "Args:\n"
    "    test: The predicate.\n"
    "    then: Called when test is truthy; None answers with the call's\n"
    "        positional argument when it has exactly one, else with None.\n"
    "    otherwise: Called when test is falsy; None as for then.\n"
    "    from_arg: The first positional argument test sees; defaults to 0.\n"
    "        A call with fewer positional arguments raises RuntimeError.\n\n"
    "Example:\n"
    "    >>> absolute = if_then_else(lambda n: n < 0, lambda n: -n, None)\n"
    "    >>> absolute(-3), absolute(4)\n"
    "    (3, 4)";

// An empty branch was given as None; from_arg goes back as the unsigned
// value it was parsed from, so the rebuilt start is the same.
PyObject* recipe(PyObject* op) {
    IfThenElse* self = cast(op);
    return (pickling::Rebuild(op, 4) << self->test << or_none(self->then.callable)
                                     << or_none(self->otherwise.callable))
        .number(compat::load_shared(self->from_arg))
        .by_type();
}

}  // namespace if_then_else

constinit PyTypeObject IfThenElse_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.if_then_else",
    .tp_basicsize = sizeof(IfThenElse),
    .tp_dealloc = dealloc<if_then_else::clear, false, false,
                          drops_free_nothing<&IfThenElse::test,
                                             &IfThenElse::then,
                                             &IfThenElse::otherwise>>,
    .tp_vectorcall_offset = offsetof(IfThenElse, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = if_then_else::doc,
    .tp_traverse = if_then_else::traverse,
    .tp_clear = if_then_else::clear,
    .tp_methods = pickling::methods<if_then_else::recipe>,
    .tp_descr_get = descr_get,
    .tp_init = if_then_else::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
