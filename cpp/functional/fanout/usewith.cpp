// spread(target, *transforms): each transform called with the caller's
// arguments, then target called with their results as its positional
// arguments. The call function is chosen by the number of transforms.
#include "arguments.hpp"
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Feeds the results of several functions to one target function. create sizes the object for its
// transforms, stores them behind the fixed fields and picks an entry by their number. One to three
// transforms use an array on the stack, more use an ArgumentArray, and both ways meet in
// call_using. There each transform gets the caller's arguments, its result goes into the buffer,
// and the target is called on that buffer. The buffer owns the results until the target has
// returned.
struct UseWith {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;  // call1, call2, call3 or callN
    FastCall target;            // called last, with the transforms' results (owned)
    PyObject* dict;             // instance attributes, made on first assignment (owned)
    // followed by Py_SIZE(self) FastCalls `funcs`, the transforms (owned)
};

static_assert(std::is_standard_layout_v<UseWith>);

namespace use_with {

UseWith* cast(PyObject* op) { return reinterpret_cast<UseWith*>(op); }
// Only indexes below Py_SIZE(op) are valid, the count fixed at allocation.
FastCall* funcs(PyObject* op) { return trailing<FastCall>(cast(op)); }

// Uses Py_DECREF, so the first n slots must all be filled.
void release(PyObject** slots, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_DECREF(slots[i]);
    }
}

// `buffer` is the second slot of count + 1: the first stays free for the
// target. The call sites never change and the instance owns them.
PyObject* call_using(PyObject* op, Py_ssize_t count, PyObject** buffer, PyObject* const* args,
                     size_t nargsf, PyObject* kwnames) {
    // The offset flag passed to the target lets it overwrite buffer[-1] for a while, which is why
    // the callers leave a slot in front. For two transforms the array has three slots: results go
    // to 1 and 2, and slot 0 is the spare.
    FastCall* transforms = funcs(op);
    FastCall target = cast(op)->target;
    if (target.callable == nullptr) {  // emptied by the collector
        return uninitialized(op);
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* result = transforms[i].callable != nullptr
                               ? transforms[i](args, nargsf, kwnames)
                               : uninitialized(op);
        if (result == nullptr) {
            // Only slots 0 to i - 1 hold results. Those from i on were never written, so releasing
            // count of them would read garbage.
            release(buffer, i);
            return nullptr;
        }
        buffer[i] = result;
    }
    // The NULL keyword names are deliberate: the caller's keywords go to the transforms, and the
    // target sees positional arguments alone.
    PyObject* result = target(buffer, static_cast<size_t>(count) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                              nullptr);
    // A vectorcall callee only borrows its arguments, so they are dropped here whether the target
    // succeeded or failed.
    release(buffer, count);
    return result;
}

// With the count known at compile time the buffer lives on the stack, and there is no allocation
// that could fail.
template <Py_ssize_t Count>
PyObject* call_fixed(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* transformed[Count + 1];
    return call_using(op, Count, transformed + 1, args, nargsf, kwnames);
}

PyObject* call_heap(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t count = Py_SIZE(op);
    // One slot more than there are results, for the spare in front: four transforms need five.
    ArgumentArray<> buffer(static_cast<size_t>(count) + 1);
    if (!buffer) {
        return nullptr;
    }
    return call_using(op, count, buffer.get() + 1, args, nargsf, kwnames);
}

constexpr char nesting[] = " while calling spread";
constexpr vectorcallfunc call1 = guarded<nesting, call_fixed<1>>;
constexpr vectorcallfunc call2 = guarded<nesting, call_fixed<2>>;
constexpr vectorcallfunc call3 = guarded<nesting, call_fixed<3>>;
constexpr vectorcallfunc callN = guarded<nesting, call_heap>;

// n is at least 1, as create refuses fewer than two arguments, so the default case means four or
// more.
vectorcallfunc get_vectorcallfunc(Py_ssize_t n) {
    switch (n) {
    case 1:
        return call1;
    case 2:
        return call2;
    case 3:
        return call3;
    default:
        return callN;
    }
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* /*kwds: ignored*/) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n < 2) {
        PyErr_SetString(PyExc_TypeError, "spread requires at least two positional arguments");
        return nullptr;
    }
    PyObject** given = PySequence_Fast_ITEMS(args);
    // All arguments are checked before the allocation, so a refusal has nothing to undo.
    if (refuse_none("spread", given, static_cast<size_t>(n)) < 0) {
        return nullptr;
    }
    // The item count is the number of transforms: spread(f, t1, t2) has n = 3, allocates two items
    // and gets call2. The generic allocation is zeroed and already tracked by the collector, so
    // fields not yet filled read as NULL.
    PyObject* op = Spread_Type.tp_alloc(type, n - 1);
    if (op == nullptr) {
        return nullptr;
    }
    UseWith* self = cast(op);
    set_entry(self->vectorcall, get_vectorcallfunc(n - 1));
    self->target = FastCall(Py_NewRef(given[0]));
    FastCall* transforms = funcs(op);
    // Argument i goes to slot i - 1, because argument 0 is the target.
    for (Py_ssize_t i = 1; i < n; ++i) {
        transforms[i - 1] = FastCall(Py_NewRef(given[i]));
    }
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    UseWith* self = cast(op);
    Py_VISIT(self->target.callable);
    // A nonzero result from a visit has to end the traversal and be returned, as Py_VISIT does for
    // the single fields.
    if (int failed = visit_all(funcs(op), Py_SIZE(op), visit, arg)) {
        return failed;
    }
    Py_VISIT(self->dict);
    return 0;
}

// Leaves the target NULL, which call_using tests before it runs any transform.
int clear(PyObject* op) {
    UseWith* self = cast(op);
    Py_CLEAR(self->target.callable);
    clear_all(funcs(op), Py_SIZE(op));
    Py_CLEAR(self->dict);
    return 0;
}

PyObject* repr(PyObject* op) {
    return repr_bound("quandrel.functional.spread(%S)", op, cast(op)->target.callable, funcs(op),
                      Py_SIZE(op));
}

constexpr char doc[] =
    "spread(target, *transforms)\n--\n\n"
    "Apply transforms to args, then pass transformed args to target.\n\n"
    "Each transform is called with all of the caller's arguments, and the\n"
    "results become the positional arguments of target:\n"
    "spread(f, t1, t2)(*args, **kwargs) == f(t1(*args, **kwargs), t2(*args, **kwargs)).\n\n"
    "Example:\n"
    "    >>> spread(divmod, sum, len)([1, 2, 3])  # divmod(sum(x), len(x))\n"
    "    (2, 0)";

// The target comes first and the transforms follow in order, n + 1 arguments in all, just as
// create reads them.
PyObject* recipe(PyObject* op) {
    Py_ssize_t n = Py_SIZE(op);
    return (pickling::Rebuild(op, n + 1) << cast(op)->target).all(funcs(op), n).by_type();
}

}  // namespace use_with

// The type can be subclassed, and create allocates for the type it is given. The method descriptor
// flag lets the interpreter call an instance found on a class with the object as first argument,
// without building a bound method.
constinit PyTypeObject Spread_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.spread",
    .tp_basicsize = sizeof(UseWith),
    .tp_itemsize = sizeof(FastCall),
    .tp_dealloc = dealloc<use_with::clear>,
    .tp_vectorcall_offset = offsetof(UseWith, vectorcall),
    .tp_repr = use_with::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = use_with::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .tp_doc = use_with::doc,
    .tp_traverse = use_with::traverse,
    .tp_clear = use_with::clear,
    .tp_methods = pickling::methods<use_with::recipe>,
    .tp_descr_get = descr_get,
    .tp_dictoffset = offsetof(UseWith, dict),
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = use_with::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
