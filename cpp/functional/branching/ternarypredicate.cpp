// ternary_predicate(condition, on_true, on_false): on_true or on_false,
// whichever the condition's answer picks, called with the same arguments.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Asks one callable for an answer, then calls one of two others with the same arguments and
// returns its result. init stores the three callables and then the vectorcall entry, through which
// calls reach call inside its guarded wrapper. Because __init__ can replace the fields while a
// call is running, call takes each callable into a Held just when it is needed. getset exposes the
// three fields to Python, while traverse and clear cover them and the kept object for the
// collector.
struct TernaryPredicate {
    PyObject_HEAD
    PyObject* condition;  // asked first (owned)
    PyObject* on_true;    // called on a truthy answer (owned)
    PyObject* on_false;   // called on a falsy answer (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<TernaryPredicate>);

namespace ternary_predicate {

TernaryPredicate* cast(PyObject* op) { return reinterpret_cast<TernaryPredicate*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    TernaryPredicate* self = cast(op);
    // Each callable is held across its own call: __init__ may run again
    // meanwhile and replace it.
    Held condition(self->condition, cast(op));
    // clear can leave the field null, so the hold may be empty and the call has to stop before
    // using it.
    if (!condition) {
        return nullptr;
    }
    PyObject* answer = condition(args, nargsf, kwnames);
    // A null answer becomes -1, so the single test below covers both a condition that raised and
    // an answer whose truth could not be determined.
    int truth = answer != nullptr ? consume_truth(answer) : -1;
    if (truth < 0) {
        return nullptr;
    }
    // The field is read after the condition has returned, so if the condition ran __init__ again,
    // the new branch is called. With the docstring's halve_even, 4 gives a truthy answer and
    // on_true returns 2; 3 gives a falsy one and on_false returns '3'.
    Held branch(truth ? self->on_true : self->on_false, cast(op));
    if (!branch) {
        return nullptr;
    }
    // Passing the same nargsf a second time is sound even with the offset flag set: the vectorcall
    // protocol makes a callee restore args[-1] before it returns.
    return branch(args, nargsf, kwnames);
}

constexpr char where[] = " while calling ternary_predicate";
constexpr auto vectorcall = guarded<where, call>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("condition", "on_true", "on_false");
    PyObject* condition;
    PyObject* on_true;
    PyObject* on_false;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:ternary_predicate", keywords.names,
                                     &condition, &on_true, &on_false)) {
        return -1;
    }
    TernaryPredicate* self = cast(op);
    // The replacements stop at the first failure, and fields already replaced keep their new
    // values.
    if (replace(cast(op), self->condition, condition) < 0 ||
        replace(cast(op), self->on_true, on_true) < 0 ||
        replace(cast(op), self->on_false, on_false) < 0) {
        return -1;
    }
    // PyType_GenericNew returns zeroed memory, so until this line a new object has a null entry
    // and PyVectorcall_Call raises TypeError instead of entering call with empty fields.
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    TernaryPredicate* self = cast(op);
    Py_VISIT(self->condition);
    Py_VISIT(self->on_true);
    Py_VISIT(self->on_false);
    // The collector must see this reference too, or a cycle running through the kept object could
    // not be found.
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    TernaryPredicate* self = cast(op);
    Py_CLEAR(self->condition);
    Py_CLEAR(self->on_true);
    Py_CLEAR(self->on_false);
    clear_kept(cast(op));
    return 0;
}

PyGetSetDef getset[] = {
    held_field<&TernaryPredicate::condition>(
        "condition", "The predicate that determines which branch to take."),
    held_field<&TernaryPredicate::on_true>("on_true", "Function called when condition is truthy."),
    held_field<&TernaryPredicate::on_false>("on_false", "Function called when condition is falsy."),
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "ternary_predicate(condition, on_true, on_false)\n--\n\n"
    "Ternary conditional: condition ? on_true : on_false.\n\n"
    "condition is called with the arguments; on_true is then called with the\n"
    "same arguments when its answer is truthy, on_false when it is falsy.\n\n"
    "Returns:\n"
    "    The result of the branch called, unchanged.\n\n"
    "Example:\n"
    "    >>> halve_even = ternary_predicate(lambda n: n % 2 == 0, lambda n: n // 2, str)\n"
    "    >>> halve_even(4), halve_even(3)\n"
    "    (2, '3')";

PyObject* recipe(PyObject* op) {
    TernaryPredicate* self = cast(op);
    // The order is that of init's parameters; exchanging the last two would rebuild the object
    // with its branches reversed.
    return (pickling::Rebuild(op, 3) << self->condition << self->on_true << self->on_false)
        .by_type();
}

}  // namespace ternary_predicate

constinit PyTypeObject TernaryPredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.ternary_predicate",
    .tp_basicsize = sizeof(TernaryPredicate),
    .tp_dealloc = dealloc<ternary_predicate::clear, false, false,
                          drops_free_nothing<&TernaryPredicate::condition,
                                             &TernaryPredicate::on_true,
                                             &TernaryPredicate::on_false>>,
    .tp_vectorcall_offset = offsetof(TernaryPredicate, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = ternary_predicate::doc,
    .tp_traverse = ternary_predicate::traverse,
    .tp_clear = ternary_predicate::clear,
    .tp_methods = pickling::methods<ternary_predicate::recipe>,
    .tp_getset = ternary_predicate::getset,
    .tp_init = ternary_predicate::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
