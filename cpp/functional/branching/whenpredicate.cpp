// when_predicate(predicate, function): function's result when predicate
// answers truthy, None otherwise.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Calls a stored function with the caller's arguments only when a stored predicate, given the same
// arguments, answers truthy; otherwise the result is None. Both ways of building an instance,
// create through tp_new and build through the type's vectorcall, parse their arguments and meet in
// make, which takes the references and sets the call entry. Calls then run through that entry,
// inside the recursion guard, into call. After make only clear writes the two object fields, and
// call relies on that.
struct WhenPredicate {
    PyObject_HEAD
    PyObject* predicate;  // (owned)
    PyObject* function;   // called on a truthy answer (owned)
    vectorcallfunc vectorcall;
};

// offsetof, used below for the members and the vectorcall slot, is only guaranteed for
// standard-layout types.
static_assert(std::is_standard_layout_v<WhenPredicate>);

namespace when_predicate {

WhenPredicate* cast(PyObject* op) { return reinterpret_cast<WhenPredicate*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Built by __new__ alone and never re-initialised: only the collector
    // can empty the fields.
    WhenPredicate* self = cast(op);
    if (self->predicate == nullptr || self->function == nullptr) {
        return uninitialized(op);
    }
    // Neither callable needs a hold across its call: the members are read-only and the caller
    // keeps op alive.
    int truth = run_predicate(self->predicate, args, nargsf, kwnames);
    // For half in the doc below, half(3) gives truth 0 and returns None, while half(4) gives 1 and
    // goes on to 4 // 2 = 2. A negative truth means an exception is already set, so NULL passes it
    // on.
    if (truth <= 0) {
        return truth < 0 ? nullptr : Py_NewRef(Py_None);
    }
    return call_entry(self->function, args, nargsf, kwnames);
}

constexpr char where[] = " while calling when_predicate";
constexpr auto vectorcall = guarded<where, call>;

PyObject* make(PyTypeObject* type, PyObject* predicate, PyObject* function) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    // The parsers hand over borrowed objects, so the record takes references of its own.
    cast(op)->predicate = Py_NewRef(predicate);
    cast(op)->function = Py_NewRef(function);
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("predicate", "function");
    PyObject* predicate;
    PyObject* function;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:when_predicate", keywords.names, &predicate,
                                     &function)) {
        return nullptr;
    }
    return make(type, predicate, function);
}

constexpr Signature<2> signature{"when_predicate", {"predicate", "function"}, 2};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[2] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    return make(&WhenPredicate_Type, values[0], values[1]);
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    // Py_VISIT skips NULL and expands to code using the names visit and arg, so those parameters
    // must keep their names.
    Py_VISIT(cast(op)->predicate);
    Py_VISIT(cast(op)->function);
    return 0;
}

int clear(PyObject* op) {
    // Py_CLEAR empties the field before dropping the reference, so code run by that release finds
    // NULL and call refuses.
    Py_CLEAR(cast(op)->predicate);
    Py_CLEAR(cast(op)->function);
    return 0;
}

PyMemberDef members[] = {
    {.name = "predicate", .type = T_OBJECT, .offset = offsetof(WhenPredicate, predicate),
     .flags = READONLY, .doc = "The predicate to test."},
    {.name = "function", .type = T_OBJECT, .offset = offsetof(WhenPredicate, function),
     .flags = READONLY, .doc = "The function to call when predicate is truthy."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "when_predicate(predicate, function)\n--\n\n"
    "Conditional function application: call function only if predicate is truthy.\n\n"
    "Returns:\n"
    "    function(*args, **kwargs) when predicate(*args, **kwargs) is truthy,\n"
    "    otherwise None.\n\n"
    "Example:\n"
    "    >>> half = when_predicate(lambda n: n % 2 == 0, lambda n: n // 2)\n"
    "    >>> half(4), half(3)\n"
    "    (2, None)";

PyObject* recipe(PyObject* op) {
    WhenPredicate* self = cast(op);
    // Values go in the constructor's order, predicate first.
    return (pickling::Rebuild(op, 2) << self->predicate << self->function).by_type();
}

}  // namespace when_predicate

// Without tp_descr_get, an instance stored as a class attribute is not bound like a method.
constinit PyTypeObject WhenPredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.when_predicate",
    .tp_basicsize = sizeof(WhenPredicate),
    .tp_dealloc = dealloc<when_predicate::clear, false, false,
                          drops_free_nothing<&WhenPredicate::predicate, &WhenPredicate::function>>,
    .tp_vectorcall_offset = offsetof(WhenPredicate, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = when_predicate::doc,
    .tp_traverse = when_predicate::traverse,
    .tp_clear = when_predicate::clear,
    .tp_methods = pickling::methods<when_predicate::recipe>,
    .tp_members = when_predicate::members,
    .tp_new = when_predicate::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&WhenPredicate_Type, when_predicate::build>,
};

}  // namespace quandrel
