// memoize_one_arg(target): target's result cached per argument object, by
// identity. A key that supports weak references is watched, not held: its
// entry goes when it dies.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "identity_map.hpp"
#include "pickling.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct CacheEntry {
    PyObject* result;  // owned
    bool strong;       // the key itself is held: it has no weak references
};

struct Memoize {
    PyObject_HEAD
    PyObject* target;    // the wrapped callable (owned)
    PyObject* callback;  // weakref_callback bound to this object (owned; it holds us)
    IdentityMap<PyObject*> weakref_to_key;  // weak reference (owned) -> key it watches
    IdentityMap<CacheEntry> m_cache;        // key -> its entry
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
    [[no_unique_address]] compat::Mutex lock;  // the two maps
};

// Zero-filled memory is a valid record with two empty maps.
static_assert(std::is_standard_layout_v<Memoize>);
static_assert(std::is_trivially_copyable_v<IdentityMap<CacheEntry>>);

namespace memoize {

Memoize* cast(PyObject* op) { return reinterpret_cast<Memoize*>(op); }

// The maps are changed only under the instance's lock (without the GIL,
// several threads look up, insert and evict at once), and nothing that can
// run code, or allocate an object (the collector), happens there: the target runs outside it, so do the
// releases, once the maps are consistent again (a release may run code that
// uses this cache), and the making of a weak reference (it may run the
// collector, and with it the eviction callbacks).

// Evicts the entry of the key a dying weak reference watched.
PyObject* weakref_callback(PyObject* op, PyObject* weakref) {
    Memoize* self = cast(op);
    PyObject* key = nullptr;
    CacheEntry entry{nullptr, false};
    bool watched = false;
    {
        compat::Locked locked(cast(op)->lock);
        auto found = self->weakref_to_key.find(weakref);
        if (found != self->weakref_to_key.end()) {
            watched = true;
            key = found->value;
            self->weakref_to_key.erase(found);
            if (auto hit = self->m_cache.find(key); hit != self->m_cache.end()) {
                entry = hit->value;
                self->m_cache.erase(hit);
            }
        }
    }
    if (watched) {
        if (entry.result != nullptr) {
            if (entry.strong) {
                Py_DECREF(key);
            }
            Py_DECREF(entry.result);
        }
        Py_DECREF(weakref);  // the map's reference
    }
    Py_RETURN_NONE;
}

PyMethodDef def = {
    "weakref_callback", weakref_callback, METH_O,
    "Internal callback to evict cache entries when keys are garbage collected."};

// The cached result of `arg`, a new reference, or NULL without an error.
PyObject* cached(Memoize* self, PyObject* arg) {
    compat::Locked locked(self->lock);
    auto hit = self->m_cache.find(arg);
    return hit != self->m_cache.end() ? Py_NewRef(hit->value.result) : nullptr;
}

// If `arg` has an entry (made re-entrantly by the call, or by another
// thread meanwhile), its result becomes `result` and the old one is
// returned for release: only the result is replaced, and the key stays held
// as it already is. NULL when there is none.
bool refresh(Memoize* self, PyObject* arg, PyObject* result, PyObject** old) {
    auto made = self->m_cache.find(arg);
    if (made == self->m_cache.end()) {
        return false;
    }
    *old = made->value.result;
    made->value.result = Py_NewRef(result);
    return true;
}

PyObject* memo_one_arg(Memoize* self, PyObject* arg) {
    PyObject* op = reinterpret_cast<PyObject*>(self);
    if (PyObject* hit = cached(self, arg)) {
        return hit;
    }
    Held target(self->target, cast(op));
    if (!target) {
        return nullptr;
    }
    // The key is held through the call: a caller need not hold it (the
    // interpreter calls a weak reference's callback with a borrowed one), and
    // the target may drop its last other owner.
    Ref hold_arg = Ref::borrow(arg);
    // Only a miss calls the target, so only a miss can nest: a hit stays
    // outside the guard. Two threads missing on one key both call it; the
    // later result replaces the earlier.
    RecursionGuard guard;
    if (!guard.enter(" while calling memoize_one_arg")) {
        return nullptr;
    }
    PyObject* result = target(arg);
    guard.leave();
    if (result == nullptr) {
        return nullptr;
    }
    PyObject* old = nullptr;
    bool made;
    {
        compat::Locked locked(cast(op)->lock);
        made = refresh(self, arg, result, &old);
    }
    if (made) {
        Py_DECREF(old);
        return result;
    }
    bool strong = false;
    PyObject* callback = read_held(op, self->callback);
    PyObject* weakref = callback != nullptr ? PyWeakref_NewRef(arg, callback) : nullptr;
    if (weakref == nullptr && callback != nullptr) {
        // Only "no weak references to it" makes the cache hold it instead;
        // any other failure (no memory) is the call's.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
            Py_DECREF(callback);
            Py_DECREF(result);
            return nullptr;
        }
        PyErr_Clear();
        strong = true;
    } else if (weakref == nullptr) {
        strong = true;
    }
    Py_XDECREF(callback);
    // Making the weak reference may have run the collector, and with it
    // callbacks that change the maps, and another thread may have cached
    // `arg` meanwhile: the slots are looked up afresh.
    bool failed = false;
    {
        compat::Locked locked(cast(op)->lock);
        made = refresh(self, arg, result, &old);
        if (!made) {
            PyObject** watched = strong ? nullptr : self->weakref_to_key[weakref];
            CacheEntry* entry = strong || watched != nullptr ? self->m_cache[arg] : nullptr;
            if (entry == nullptr) {
                if (watched != nullptr) {
                    self->weakref_to_key.erase(weakref);
                }
                failed = true;
            } else {
                if (watched != nullptr) {
                    *watched = arg;
                }
                *entry = CacheEntry{Py_NewRef(result), strong};
                if (strong) {
                    Py_INCREF(arg);
                }
            }
        }
    }
    if (made) {
        Py_DECREF(old);
        Py_XDECREF(weakref);  // not needed: the entry there already watches
        return result;
    }
    if (failed) {
        Py_XDECREF(weakref);
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

PyObject* vectorcall_one_arg(PyObject* op, PyObject* const* args, size_t nargsf,
                             PyObject* kwnames) {
    if (PyVectorcall_NARGS(nargsf) != 1 || kwnames != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Memo only takes one arg");
        return nullptr;
    }
    return memo_one_arg(cast(op), args[0]);
}

PyObject* make(PyTypeObject* type, PyObject* target) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    Memoize* self = cast(op);
    self->target = Py_NewRef(target);
    self->callback = PyCMethod_New(&def, op, nullptr, nullptr);
    if (self->callback == nullptr) {
        Py_DECREF(op);
        return nullptr;
    }
    set_entry(self->vectorcall, vectorcall_one_arg);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("target");
    PyObject* target;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:memoize_one_arg", keywords.names,
                                     &target)) {
        return nullptr;
    }
    return make(type, target);
}

constexpr Signature<1> signature{"memoize_one_arg", {"target"}, 1};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[1] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    return make(&Memoize_Type, values[0]);
}

// The collector sees all the cache owns: results, keys held strongly and
// the weak references. The weak references matter: each holds the callback,
// which holds this object, so unseen they would keep the object, and all it
// caches, alive for as long as a watched key lives, or for ever when a
// result refers to its own key. Weakly held keys are not ours.
int traverse(PyObject* op, visitproc visit, void* arg) {
    Memoize* self = cast(op);
    Py_VISIT(self->target);
    Py_VISIT(self->callback);
    for (auto it = self->m_cache.begin(); it != self->m_cache.end(); it = self->m_cache.next(it)) {
        if (it->value.strong) {
            Py_VISIT(it->key);
        }
        Py_VISIT(it->value.result);
    }
    auto& watching = self->weakref_to_key;
    for (auto it = watching.begin(); it != watching.end(); it = watching.next(it)) {
        Py_VISIT(it->key);
    }
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

// Empties the cache. Both maps are taken out whole first and released
// afterwards: the releases run code (finalizers, a weak reference's callback)
// that may use this object meanwhile, and what it stores then stays. The weak
// references go first, so a key dying during the releases finds no callback.
void release_cache(Memoize* self) {
    IdentityMap<CacheEntry> cache{};
    IdentityMap<PyObject*> watching{};
    {
        compat::Locked locked(self->lock);
        self->m_cache.move_to(cache);
        self->weakref_to_key.move_to(watching);
    }
    for (auto it = watching.begin(); it != watching.end(); it = watching.next(it)) {
        Py_DECREF(it->key);
    }
    for (auto it = cache.begin(); it != cache.end(); it = cache.next(it)) {
        if (it->value.strong) {
            Py_DECREF(it->key);
        }
        Py_DECREF(it->value.result);
    }
    cache.release_storage();
    watching.release_storage();
}

int clear(PyObject* op) {
    Memoize* self = cast(op);
    Py_CLEAR(self->target);
    Py_CLEAR(self->callback);
    // Without a target nothing new is cached, so this ends.
    bool refilled;
    do {
        release_cache(self);
        compat::Locked locked(cast(op)->lock);
        refilled = !self->m_cache.empty() || !self->weakref_to_key.empty();
    } while (refilled);
    self->m_cache.release_storage();
    self->weakref_to_key.release_storage();
    clear_kept(cast(op));
    return 0;
}

PyObject* cache_clear(PyObject* op, PyObject*) {
    release_cache(cast(op));
    Py_RETURN_NONE;
}

Py_ssize_t length(PyObject* op) {
    compat::Locked locked(cast(op)->lock);
    return static_cast<Py_ssize_t>(cast(op)->m_cache.count);
}

// A callable stays true when its cache is empty.
int is_true(PyObject*) { return 1; }


PyNumberMethods as_number = {.nb_bool = is_true};
PySequenceMethods as_sequence = {.sq_length = length};

PyMemberDef members[] = {
    {.name = "target", .type = T_OBJECT, .offset = offsetof(Memoize, target),
     .flags = READONLY, .doc = "The wrapped function being memoized."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "memoize_one_arg(target)\n--\n\n"
    "Memoize a single-argument function using object identity.\n\n"
    "Lookups take constant time in a flat hash map keyed by the argument's\n"
    "address. Entries are evicted automatically, through weak references,\n"
    "when their keys are garbage collected; an argument without weak\n"
    "references (str, int, tuple and most builtins) is kept alive by the\n"
    "cache until cache_clear(), and so is one that its result refers to (the\n"
    "argument itself, or an object holding it), as the cache holds the\n"
    "result. Keyed by identity, not equality: an equal but distinct argument\n"
    "is computed again, and an unhashable one works.\n\n"
    "Args:\n"
    "    target: A callable taking exactly one argument.\n\n"
    "Returns:\n"
    "    A memoized version of target.\n\n"
    "Example:\n"
    "    >>> class Box:\n"
    "    ...     def __init__(self, width, height):\n"
    "    ...         self.width, self.height = width, height\n"
    "    >>> @memoize_one_arg\n"
    "    ... def area(shape):\n"
    "    ...     print('computing')\n"
    "    ...     return shape.width * shape.height\n"
    "    >>> box = Box(2, 3)\n"
    "    >>> area(box)\n"
    "    computing\n"
    "    6\n"
    "    >>> area(box)\n"
    "    6\n"
    "    >>> area(Box(2, 3))  # equal, but another object\n"
    "    computing\n"
    "    6\n"
    "    >>> len(area)  # the second box is gone, and so is its entry\n"
    "    1\n"
    "    >>> area.cache_clear(); len(area)\n"
    "    0\n\n"
    "len() gives the number of cached arguments; cache_clear() empties the\n"
    "cache.";

// The function alone: the cache is this process's, keyed by identity.
PyObject* recipe(PyObject* op) {
    return (pickling::Rebuild(op, 1) << cast(op)->target).by_type();
}

PyMethodDef methods[] = {
    {"cache_clear", cache_clear, METH_NOARGS,
     "cache_clear($self, /)\n--\n\n"
     "Forget every cached result and release the keys the cache holds.\n\n"
     "Keys watched through weak references are no longer watched: a key that\n"
     "dies later leaves the cache as it is."},
    pickling::reduce_method<recipe>,
    pickling::setstate_method,
    {nullptr},  // sentinel
};

}  // namespace memoize

constinit PyTypeObject Memoize_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.memoize_one_arg",
    .tp_basicsize = sizeof(Memoize),
    .tp_dealloc = dealloc<memoize::clear>,
    .tp_vectorcall_offset = offsetof(Memoize, vectorcall),
    .tp_as_number = &memoize::as_number,
    .tp_as_sequence = &memoize::as_sequence,
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = memoize::doc,
    .tp_traverse = memoize::traverse,
    .tp_clear = memoize::clear,
    .tp_methods = memoize::methods,
    .tp_members = memoize::members,
    .tp_new = memoize::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Memoize_Type, memoize::build>,
};

}  // namespace quandrel
