// not_predicate(pred): True when pred answers falsy, False when truthy.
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

// Holds one predicate and answers its calls with the opposite truth value. An instance is made
// either by `create`, reached through `tp_new`, or by `build`, reached through the type's own
// vectorcall entry; both take a reference to the predicate and install the same guarded `call` in
// the record. Calls then go through that per-instance pointer to `run_predicate`, whose result is
// inverted. `traverse` and `clear` expose the owned reference to the collector, and a cleared
// instance refuses further calls.
struct NotPredicate {
    PyObject_HEAD
    PyObject* pred;  // the predicate negated (owned)
    vectorcallfunc vectorcall;
};

// `offsetof` is applied to this struct for the member table and the vectorcall slot, and it is
// only fully defined for standard-layout types.
static_assert(std::is_standard_layout_v<NotPredicate>);

namespace not_predicate {

NotPredicate* cast(PyObject* op) { return reinterpret_cast<NotPredicate*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* pred = cast(op)->pred;
    // `clear` leaves this field NULL, so an instance the collector has emptied ends here instead
    // of calling through a null pointer.
    if (pred == nullptr) {
        return uninitialized(op);
    }
    int truth = run_predicate(pred, args, nargsf, kwnames);
    // Three outcomes share one int: -1 passes the pending exception on, 0 becomes True and 1
    // becomes False. The sign must be tested first, since `!truth` would turn -1 into False with
    // an exception still set.
    return truth < 0 ? nullptr : PyBool_FromLong(!truth);
}

constexpr char where[] = " while calling not_predicate";
constexpr auto vectorcall = guarded<where, call>;

PyObject* make(PyTypeObject* type, PyObject* pred) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    // The parser only lends the reference, so the record takes its own, which `clear` gives back.
    cast(op)->pred = Py_NewRef(pred);
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("pred");
    PyObject* pred;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:not_predicate", keywords.names, &pred)) {
        return nullptr;
    }
    return make(type, pred);
}

constexpr Signature<1> signature{"not_predicate", {"pred"}, 1};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[1] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    PyObject* op = allocate_exact<NotPredicate>(&NotPredicate_Type);
    if (op == nullptr) {
        return nullptr;
    }
    cast(op)->pred = Py_NewRef(values[0]);
    set_entry(cast(op)->vectorcall, vectorcall);
    // Tracking comes last, once the fields are filled, so the collector never traverses a
    // half-built record. `make` has no such step because `tp_alloc` hands back an object that is
    // already tracked, with its fields zeroed.
    PyObject_GC_Track(op);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->pred);
    return 0;
}

int clear(PyObject* op) {
    // Py_CLEAR sets the field to NULL before dropping the reference, so code run by that release
    // sees an emptied instance rather than a dangling pointer.
    Py_CLEAR(cast(op)->pred);
    return 0;
}

PyObject* str(PyObject* op) {
    return format_held("quandrel.functional.not_predicate(%S)", op, cast(op)->pred);
}

PyMemberDef members[] = {
    {.name = "pred", .type = T_OBJECT, .offset = offsetof(NotPredicate, pred),
     .flags = READONLY, .doc = "The wrapped predicate being negated."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "not_predicate(pred)\n--\n\n"
    "Negate a predicate: returns True when pred returns falsy, and vice versa.\n\n"
    "Args:\n"
    "    pred: A callable predicate.\n\n"
    "Returns:\n"
    "    The logical NOT of pred's result, as True or False.\n\n"
    "Example:\n"
    "    >>> is_not_none = not_predicate(lambda x: x is None)\n"
    "    >>> is_not_none(42), is_not_none(None)\n"
    "    (True, False)";

PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->pred).by_type(); }

}  // namespace not_predicate

constinit PyTypeObject NotPredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.not_predicate",
    .tp_basicsize = sizeof(NotPredicate),
    .tp_dealloc = dealloc<not_predicate::clear, false, false,
                          drops_free_nothing<&NotPredicate::pred>>,
    .tp_vectorcall_offset = offsetof(NotPredicate, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_str = not_predicate::str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = not_predicate::doc,
    .tp_traverse = not_predicate::traverse,
    .tp_clear = not_predicate::clear,
    .tp_methods = pickling::methods<not_predicate::recipe>,
    .tp_members = not_predicate::members,
    .tp_new = not_predicate::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&NotPredicate_Type, not_predicate::build>,
};

}  // namespace quandrel
