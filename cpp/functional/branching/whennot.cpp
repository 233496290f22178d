// when(predicate, action) and when_not(predicate, action): call the action,
// or pass the first positional argument through, by the predicate's answer.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

namespace {

// Runs an action or hands back the first argument, depending on a predicate, for two Python types
// that share one record and one set of functions. setup is where the two part: it reads the
// object's type and stores the matching flag and vectorcall entry. Objects reach setup either
// through init, after a plain tp_new, or through build, which serves vectorcalls of the type
// itself. call then compares the predicate's answer with the flag to choose between action and
// passthrough.
struct ConditionalTransform {
    PyObject_HEAD
    FastCall predicate;  // (owned)
    FastCall action;     // (owned)
    // The answer that passes the first argument through: false for when,
    // true for when_not.
    bool passthrough_on_true;
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<ConditionalTransform>);

}  // namespace

namespace when_not {

ConditionalTransform* cast(PyObject* op) { return reinterpret_cast<ConditionalTransform*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    ConditionalTransform* self = cast(op);
    PyObject* result = call_held(self->predicate, cast(op), args, nargsf, kwnames);
    int truth = result != nullptr ? consume_truth(result) : -1;
    // This must come before the comparison below, where -1 cast to bool would count as a truthy
    // answer.
    if (truth < 0) {
        return nullptr;
    }
    // For when the flag is false: an answer of 1 differs from it and runs the action, while 0
    // equals it and falls through. For when_not the flag is true, so 0 runs the action and 1 falls
    // through.
    if (static_cast<bool>(truth) != compat::load_shared(self->passthrough_on_true)) {
        // The action is read only now, so a predicate that ran __init__ again also decides which
        // action is called.
        return call_held(self->action, cast(op), args, nargsf, kwnames);
    }
    // Only a positional argument passes through, never a keyword value.
    return Py_NewRef(PyVectorcall_NARGS(nargsf) > 0 ? args[0] : Py_None);
}

PyObject* recipe(PyObject* op) {
    ConditionalTransform* self = cast(op);
    // The flag is not listed because setup derives it again from the object's type.
    return (pickling::Rebuild(op, 2) << self->predicate << self->action).by_type();
}

constexpr char when_where[] = " while calling when";
constexpr char when_not_where[] = " while calling when_not";

int setup(PyObject* op, PyObject* predicate, PyObject* action) {
    // Both are called, so None is refused like any other non-callable.
    if (require_callable("predicate", predicate) < 0 || require_callable("action", action) < 0) {
        return -1;
    }
    ConditionalTransform* self = cast(op);
    // Both values have passed their checks before either field changes, so a non-callable action
    // leaves an already initialised object as it was.
    if (replace(cast(op), self->predicate, predicate) < 0 ||
        replace(cast(op), self->action, action) < 0) {
        return -1;
    }
    // An exact type test is enough: neither type sets Py_TPFLAGS_BASETYPE, so Python code cannot
    // subclass them, and whatever is not a when_not is a when.
    bool passthrough_on_true = Py_IS_TYPE(op, &WhenNot_Type);
    compat::store_shared(self->passthrough_on_true, passthrough_on_true);
    // The text is a template argument of guarded, so each type needs its own instantiation. The
    // entry is stored last, which leaves a new object whose setup failed with a null entry.
    set_entry(self->vectorcall, passthrough_on_true ? guarded<when_not_where, call>
                                                    : guarded<when_where, call>);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("predicate", "action");
    PyObject* predicate;
    PyObject* action;
    // The format names no function because init serves both types, and a fixed name would be wrong
    // for one of them.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO", keywords.names, &predicate, &action)) {
        return -1;
    }
    return setup(op, predicate, action);
}

// The name is null for the same reason as in init's format: both instantiations of build share
// this signature.
constexpr Signature<2> signature{nullptr, {"predicate", "action"}, 2};

template <PyTypeObject* Type>
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[2] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    // Type has to be right here, since setup chooses the behaviour from it. The memory comes
    // zeroed, so if setup fails, Ref can drop the object and clear finds null in the fields not
    // yet filled.
    Ref op = Ref::steal(PyType_GenericAlloc(Type, 0));
    if (!op || setup(op.get(), values[0], values[1]) < 0) {
        return nullptr;
    }
    // Hands the caller the reference that Ref would otherwise drop on return.
    return op.release();
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    ConditionalTransform* self = cast(op);
    Py_VISIT(self->predicate.callable);
    Py_VISIT(self->action.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    ConditionalTransform* self = cast(op);
    Py_CLEAR(self->predicate.callable);
    Py_CLEAR(self->action.callable);
    clear_kept(cast(op));
    return 0;
}

constexpr char when_doc[] =
    "when(predicate, action)\n--\n\n"
    "Call action when predicate is truthy, otherwise return the\n"
    "first argument unchanged.\n\n"
    "Args:\n"
    "    predicate: Called with the arguments to decide.\n"
    "    action: Called with the same arguments when predicate is truthy.\n\n"
    "Returns:\n"
    "    A callable that applies action only when the predicate matches.\n\n"
    "Example:\n"
    "    >>> strip_text = when(lambda v: isinstance(v, str), str.strip)\n"
    "    >>> strip_text('  a '), strip_text(3)\n"
    "    ('a', 3)";

constexpr char when_not_doc[] =
    "when_not(predicate, action)\n--\n\n"
    "Return the first argument unchanged when predicate is truthy,\n"
    "otherwise call action with the original arguments.\n\n"
    "Args:\n"
    "    predicate: Called with the arguments to decide.\n"
    "    action: Called with the same arguments when predicate is falsy.\n\n"
    "Returns:\n"
    "    A callable that skips action when the predicate matches.\n\n"
    "Example:\n"
    "    >>> to_text = when_not(lambda v: isinstance(v, str), str)\n"
    "    >>> to_text('a'), to_text(3)\n"
    "    ('a', '3')";

// The two types share the record and everything but name and docstring.
constexpr PyTypeObject type_object(const char* name, const char* doc, vectorcallfunc construct) {
    // Being constexpr, this function lets the two constinit type objects be filled at compile
    // time, so no start-up code has to run before they are used.
    return {
        .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
        .tp_name = name,
        .tp_basicsize = sizeof(ConditionalTransform),
        .tp_dealloc = dealloc<clear>,
        .tp_vectorcall_offset = offsetof(ConditionalTransform, vectorcall),
        .tp_call = PyVectorcall_Call,
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
        .tp_doc = doc,
        .tp_traverse = traverse,
        .tp_clear = clear,
        .tp_methods = pickling::methods<recipe>,
        .tp_descr_get = descr_get,
        .tp_init = init,
        .tp_new = PyType_GenericNew,
        .tp_free = PyObject_GC_Del,
        .tp_vectorcall = construct,
    };
}

}  // namespace when_not

// The object names itself in its own initialiser, which is allowed because only its address is
// needed. Both template arguments must name the same type as the variable: with WhenNot_Type in
// build, calling when would create when_not objects.
constinit PyTypeObject When_Type =
    when_not::type_object("quandrel.functional.when", when_not::when_doc,
                          constructor<&When_Type, when_not::build<&When_Type>>);

constinit PyTypeObject WhenNot_Type =
    when_not::type_object("quandrel.functional.when_not", when_not::when_not_doc,
                          constructor<&WhenNot_Type, when_not::build<&WhenNot_Type>>);

}  // namespace quandrel
