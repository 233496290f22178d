// iterate(function, seed): an endless iterator over seed, function(seed),
// function(function(seed)), ...; each step computes one value ahead.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <type_traits>

namespace quandrel {

struct Iterate {
    PyObject_HEAD
    FastCall function;  // applied at each step (owned)
    PyObject* current;  // what the next step yields (owned); NULL: exhausted
    // Steps stored so far, without the GIL: a step stores its value only
    // over the one it started from (see step_shared).
    unsigned long long generation;
#ifdef Py_GIL_DISABLED
    // The thread that stored the latest steps, and the generation its run
    // of them started from: steps on one thread nest, so those are the
    // re-entries of any of its steps begun at or after it.
    uintptr_t streak_thread;
    unsigned long long streak_from;
#endif
    [[no_unique_address]] compat::Mutex lock;  // current and the counts above

    static int init(PyObject* op, PyObject* args, PyObject* kwds);
    static int traverse(PyObject* op, visitproc visit, void* arg);
    static int clear(PyObject* op);
    static PyObject* iter(PyObject* op);
    static PyObject* iternext(PyObject* op);
    static PyObject* get_function(PyObject* op, void*);
    static PyObject* get_current(PyObject* op, void*);
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// The casts between PyObject* and Iterate* need the object header at the very start of the record,
// which standard layout guarantees.
static_assert(std::is_standard_layout_v<Iterate>);

namespace {
Iterate* cast(PyObject* op) { return reinterpret_cast<Iterate*>(op); }
}  // namespace

// A step without the GIL. The value is taken under the instance's lock,
// the function runs outside it (it may block, or step this iterator
// again), and its result is stored, under the lock again, only if no other
// thread stored a step meanwhile; otherwise that result is dropped and the
// step starts over from the newer value. So each value is yielded once, in
// order, across threads; the function may run more than once on a value
// that several threads reached together. A step that stores while an outer
// step of the same instance on the same thread waits is a re-entry, which
// the outer one then overwrites, as with the GIL.
#ifdef Py_GIL_DISABLED
PyObject* step_shared(PyObject* op) {
    Iterate* self = cast(op);
    for (;;) {
        Held function = Held::optional(self->function, self);
        PyObject* taken;
        unsigned long long expected;  // the generation the step stores over
        {
            compat::Locked locked(self->lock);
            taken = Py_XNewRef(self->current);
            expected = self->generation;
        }
        Ref value = Ref::steal(taken);
        if (!value || !function) {
            PyErr_SetNone(PyExc_StopIteration);
            return nullptr;
        }
        PyObject* next = nullptr;  // NULL with the error of the guard or of the function
        if (RecursionGuard guard; guard.enter(" while calling iterate")) {
            next = function(value.get());
            guard.leave();
        }
        if (next == nullptr) {
            return nullptr;  // current stays: the next step tries the same value again
        }
        uintptr_t thread = compat::thread_id();
        PyObject* old = nullptr;
        bool stored = false;
        {
            compat::Locked locked(self->lock);
            if (self->generation == expected
                || (self->streak_thread == thread && self->streak_from <= expected)) {
                old = self->current;
                self->current = next;
                stored = true;
                if (self->streak_thread != thread) {
                    self->streak_from = self->generation;
                }
                self->streak_thread = thread;
                ++self->generation;
            }
        }
        if (stored) {
            // Never NULL: the collector clears no iterator a caller holds,
            // and __init__ stores a seed.
            Py_DECREF(old);
            return value.release();
        }
        Py_DECREF(next);  // another thread's step came first
    }
}
#endif

PyObject* Iterate::iternext(PyObject* op) {
#ifdef Py_GIL_DISABLED
    return step_shared(op);
#else
    Iterate* self = cast(op);
    // Each step keeps its own references: the function may advance this
    // iterator (or run __init__ again) before it returns.
    Held function = Held::optional(self->function, cast(op));
    if (self->current == nullptr || !function) {
        PyErr_SetNone(PyExc_StopIteration);
        return nullptr;
    }
    Ref value = Ref::borrow(self->current);
    // Iterates nest through their values (list() of one over another), with
    // no guarded call in between.
    RecursionGuard guard;
    if (!guard.enter(" while calling iterate")) {
        return nullptr;
    }
    PyObject* next = function(value.get());
    guard.leave();
    if (next == nullptr) {
        return nullptr;  // current stays: the next step tries the same value again
    }
    Py_XSETREF(self->current, next);
    return value.release();
#endif
}

PyObject* Iterate::iter(PyObject* op) { return Py_NewRef(op); }

namespace iterate {

int setup(PyObject* op, PyObject* function, PyObject* seed) {
    if (!PyCallable_Check(function)) {
        PyErr_Format(PyExc_TypeError, "iterate() expects a callable, got %S", function);
        return -1;
    }
    Iterate* self = cast(op);
    if (replace(self, self->function, function) < 0) {
        return -1;
    }
    // Under the lock the steps store under; never read bare, so never kept.
    PyObject* old;
    {
        compat::Locked locked(self->lock);
        old = self->current;
        self->current = Py_NewRef(seed);
    }
    Py_XDECREF(old);
    return 0;
}

// The usual call, a function and a seed by position, is built here; any
// other takes the generic path, whose parser words the refusals.
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // An empty kwnames tuple counts as no keywords. One or three positional arguments, or seed=1
    // by keyword, go the generic way.
    if (nargs != 2 || (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0)) {
        return generic_construct(reinterpret_cast<PyObject*>(&Iterate_Type), args,
                                 static_cast<size_t>(nargs), kwnames);
    }
    PyObject* op = allocate_exact<Iterate>(&Iterate_Type);
    if (op == nullptr) {
        return nullptr;
    }
    if (setup(op, args[0], args[1]) < 0) {
        // Dealloc copes with this half-built object: untracking an untracked object does nothing,
        // and clear skips NULL fields.
        Py_DECREF(op);
        return nullptr;
    }
    // Tracking waits until both fields are set, so the collector never walks the object while it
    // is being filled.
    PyObject_GC_Track(op);
    return op;
}

}  // namespace iterate

// Can run again on a live iterator, which then restarts from the new seed. The parsed references
// are borrowed; setup takes its own.
int Iterate::init(PyObject* op, PyObject* args, PyObject* kwds) {
    if (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0) {
        PyErr_SetString(PyExc_TypeError, "iterate() does not accept keyword arguments");
        return -1;
    }
    PyObject* function;
    PyObject* seed;
    if (!PyArg_ParseTuple(args, "OO:iterate", &function, &seed)) {
        return -1;
    }
    return iterate::setup(op, function, seed);
}

int Iterate::traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->function.callable);
    Py_VISIT(cast(op)->current);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int Iterate::clear(PyObject* op) {
    Py_CLEAR(cast(op)->function.callable);
    Py_CLEAR(cast(op)->current);
    clear_kept(cast(op));
    return 0;
}

PyObject* Iterate::get_function(PyObject* op, void*) {
    PyObject* function = read_held(op, cast(op)->function);
    return function != nullptr ? function : Py_NewRef(Py_None);
}

PyObject* Iterate::get_current(PyObject* op, void*) {
    PyObject* current;
    {
        compat::Locked locked(cast(op)->lock);
        current = Py_XNewRef(cast(op)->current);
    }
    return current != nullptr ? current : Py_NewRef(Py_None);
}

namespace iterate {

// What the next step yields: the rebuilt iterator resumes where this one is.
PyObject* recipe(PyObject* op) {
    Iterate* self = cast(op);
    Ref current;
    {
        compat::Locked locked(self->lock);
        current = Ref::borrow(self->current);
    }
    return (pickling::Rebuild(op, 2) << self->function << current.get()).by_type();
}

// Neither entry has a setter, so assigning to these attributes raises AttributeError.
PyGetSetDef getset[] = {
    {.name = "function", .get = Iterate::get_function, .doc = "The iterated function."},
    {.name = "current", .get = Iterate::get_current, .doc = "The next value to be yielded."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "iterate(function, seed)\n--\n\n"
    "Create an iterator yielding seed, function(seed), function(function(seed)), ...\n\n"
    "It computes one step ahead: yielding a value calls function on it at\n"
    "once, so after n values function has run n times, and its side effects\n"
    "and errors come one step early. The current attribute is the next value.\n"
    "A stop condition on the values therefore cannot protect function from\n"
    "the value it stops at.\n\n"
    "Args:\n"
    "    function: The callable applied to the previous value.\n"
    "    seed: The first value yielded.\n\n"
    "Returns:\n"
    "    An endless iterator over repeated application of function.\n\n"
    "Example:\n"
    "    >>> from itertools import islice, takewhile\n"
    "    >>> list(islice(iterate(lambda n: n * 2, 1), 5))\n"
    "    [1, 2, 4, 8, 16]\n"
    "    >>> parent = {'leaf': 'branch', 'branch': 'root', 'root': None}\n"
    "    >>> list(takewhile(lambda n: n is not None, iterate(parent.__getitem__, 'leaf')))\n"
    "    Traceback (most recent call last):\n"
    "    KeyError: None\n"
    "    >>> list(takewhile(lambda n: n is not None, iterate(parent.get, 'leaf')))\n"
    "    ['leaf', 'branch', 'root']";

}  // namespace iterate

// The Survives check must name each field that clear drops. With two fields the threshold is more
// than two references: an object used as both function and seed, with no other owner, has exactly
// two, so the trashcan path is taken. Subclasses do not inherit tp_vectorcall; they are built
// through tp_new and tp_init.
constinit PyTypeObject Iterate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.iterate",
    .tp_basicsize = sizeof(Iterate),
    .tp_dealloc = dealloc<Iterate::clear, false, false,
                          drops_free_nothing<&Iterate::function, &Iterate::current>>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE,
    .tp_doc = iterate::doc,
    .tp_traverse = Iterate::traverse,
    .tp_clear = Iterate::clear,
    .tp_iter = Iterate::iter,
    .tp_iternext = Iterate::iternext,
    .tp_methods = pickling::methods<iterate::recipe>,
    .tp_getset = iterate::getset,
    .tp_init = Iterate::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Iterate_Type, iterate::build>,
};

}  // namespace quandrel
