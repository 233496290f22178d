// spread_and(predicate, starting=0) and spread_or: one predicate applied to
// each positional argument from `starting` on, then to each keyword value;
// spread_and stops at the first falsy answer, spread_or at the first truthy.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace quandrel {

namespace {

// Tests many values with one predicate, stopping at the first answer that settles the result. Both
// types share this record, the `create` helper and the slots; they differ in the call entry stored
// at construction, `call_impl<false>` for the AND form and `call_impl<true>` for the OR form. Each
// call reads the predicate and `starting` from the record and walks the argument array once.
// `clear` drops the predicate, after which calls are refused.
struct SpreadPredicate {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    FastCall predicate;   // called with one value at a time (owned)
    Py_ssize_t starting;  // first positional argument tested, >= 0
};

static_assert(std::is_standard_layout_v<SpreadPredicate>);

}  // namespace

namespace spread_predicate {

SpreadPredicate* cast(PyObject* op) { return reinterpret_cast<SpreadPredicate*>(op); }

// `Stop` is the answer that ends the walk and also the value then returned. If no value gives it,
// or there is no value to test, the result is `!Stop`: True for spread_and, False for spread_or.
template <bool Stop>
PyObject* call_impl(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    SpreadPredicate* self = cast(op);
    FastCall predicate = self->predicate;
    if (predicate.callable == nullptr) {
        return uninitialized(op);
    }
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    // Vectorcall puts keyword values directly after the positional ones, so one index covers both.
    // For `('label', 1, 2, three=3)` with `starting` 1, nargs is 3 and end is 4, so indexes 1 to 3
    // are tested. The start is capped at nargs so that a large `starting` skips no keyword value:
    // with `starting` 5 and two positional arguments, the walk begins at index 2, the first
    // keyword value.
    Py_ssize_t end = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    // Positional arguments from `starting` on, then every keyword value.
    for (Py_ssize_t i = std::min(self->starting, nargs); i < end; ++i) {
        PyObject* result = predicate(args[i]);
        // A NULL result means the predicate raised; it maps to -1 so that it leaves by the same
        // path as a failed truth test.
        int truth = result != nullptr ? consume_truth(result) : -1;
        if (truth < 0) {
            return nullptr;
        }
        if (truth == static_cast<int>(Stop)) {
            return PyBool_FromLong(Stop);
        }
    }
    return PyBool_FromLong(!Stop);
}

constexpr char and_where[] = " while calling spread_and";
constexpr char or_where[] = " while calling spread_or";
constexpr auto call_and = guarded<and_where, call_impl<false>>;
constexpr auto call_or = guarded<or_where, call_impl<true>>;

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds, vectorcallfunc call) {
    static KeywordList keywords("predicate", "starting");
    PyObject* predicate;
    // Stays 0 when the optional argument is omitted, as the parser then leaves the variable
    // untouched.
    Py_ssize_t starting = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O&", keywords.names, &predicate,
                                     converter<Py_ssize_t, convert_ssize>, &starting)) {
        return nullptr;
    }
    PyObject* shown_type = reinterpret_cast<PyObject*>(type);
    if (!PyCallable_Check(predicate)) {
        PyErr_Format(PyExc_TypeError, "%S requires a callable predicate, got %S", shown_type,
                     predicate);
        return nullptr;
    }
    // The call loop uses `starting` as an array index without checking its sign; -1 would survive
    // the `std::min` and read before the first argument.
    if (starting < 0) {
        PyErr_Format(PyExc_ValueError, "%S starting must be >= 0", shown_type);
        return nullptr;
    }
    // Allocating through the requested type matters because these types can be subclassed, and a
    // subclass may need a larger instance.
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    SpreadPredicate* self = cast(op);
    self->predicate = FastCall(Py_NewRef(predicate));
    self->starting = starting;
    set_entry(self->vectorcall, call);
    return op;
}

PyObject* spread_and_create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    return create(type, args, kwds, call_and);
}

PyObject* spread_or_create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    return create(type, args, kwds, call_or);
}

PyObject* recipe(PyObject* op) {
    SpreadPredicate* self = cast(op);
    // The values go in the order `create` parses them, predicate and then `starting`; a change to
    // one needs the same change to the other.
    return (pickling::Rebuild(op, 2) << self->predicate).number(self->starting).by_type();
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->predicate.callable);
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->predicate.callable);
    return 0;
}

constexpr char and_doc[] =
    "spread_and(predicate, starting=0)\n--\n\n"
    "Apply predicate to each positional argument from `starting` onward and keyword value.\n\n"
    "Returns True iff predicate(value) is truthy for every value. Keyword\n"
    "names are ignored; only their values are tested.\n\n"
    "Example:\n"
    "    >>> all_positive = spread_and(lambda x: x > 0, starting=1)\n"
    "    >>> all_positive('label', 1, 2, three=3)\n"
    "    True";

constexpr char or_doc[] =
    "spread_or(predicate)\n--\n\n"
    "Apply predicate to each positional argument and keyword value.\n\n"
    "Returns True iff predicate(value) is truthy for any value. Keyword names\n"
    "are ignored; only their values are tested. `starting` skips leading\n"
    "positional arguments as for spread_and.\n\n"
    "Example:\n"
    "    >>> any_negative = spread_or(lambda x: x < 0)\n"
    "    >>> any_negative(1, two=2, three=-3)\n"
    "    True";

}  // namespace spread_predicate

namespace spread_predicate {

// The two types differ only in name, docstring and constructor.
constexpr PyTypeObject type_object(const char* name, const char* doc, newfunc create) {
    // With the method-descriptor flag, the interpreter may call an instance stored on a class
    // directly, with the object as first positional argument, instead of binding it first. That
    // object is then tested like any other value unless `starting` skips it.
    return {
        .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
        .tp_name = name,
        .tp_basicsize = sizeof(SpreadPredicate),
        .tp_dealloc = dealloc<clear>,
        .tp_vectorcall_offset = offsetof(SpreadPredicate, vectorcall),
        .tp_call = PyVectorcall_Call,
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
                  | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
        .tp_doc = doc,
        .tp_traverse = traverse,
        .tp_clear = clear,
        .tp_methods = pickling::methods<recipe>,
        .tp_descr_get = descr_get,
        .tp_new = create,
        .tp_free = PyObject_GC_Del,
    };
}

}  // namespace spread_predicate

// `constinit` makes the compiler reject any initialiser that would have to run at load, so
// `type_object` and everything passed to it must remain constant expressions.
constinit PyTypeObject SpreadAnd_Type = spread_predicate::type_object(
    "quandrel.functional.spread_and", spread_predicate::and_doc,
    spread_predicate::spread_and_create);

constinit PyTypeObject SpreadOr_Type = spread_predicate::type_object(
    "quandrel.functional.spread_or", spread_predicate::or_doc,
    spread_predicate::spread_or_create);

}  // namespace quandrel
