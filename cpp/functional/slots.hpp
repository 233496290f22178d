// The slots and record helpers every combinator reuses: the refusal of an
// emptied instance, dealloc, the binding rule, the collector's walks over
// trailing items, and the replacement of a call site.
#pragma once

#include <Python.h>

#include "compat.hpp"
#include "fastcall.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace quandrel {

// An instance never initialised, or emptied by the collector, has nothing to
// call or show: it says so instead of touching NULL. NULL, for returning.
inline PyObject* uninitialized(PyObject* self) {
    PyErr_Format(PyExc_RuntimeError, "uninitialized %s object", Py_TYPE(self)->tp_name);
    return nullptr;
}

// A held reference shown or passed as None when absent.
inline PyObject* or_none(PyObject* held) { return held != nullptr ? held : Py_None; }

// The object a record field holds: a plain reference, or a call site's callable.
inline PyObject* held_object(PyObject* field) { return field; }
inline PyObject* held_object(const FastCall& field) { return field.callable; }

// Without the GIL, what a record held when it first released something (a
// re-run __init__, an attribute write or delete, item assignment): a tuple,
// owned, NULL until then. While it is NULL, call paths read the fields
// without a lock or a reference of their own: what they read is either held
// by the record or kept here, so nothing they use is freed while the
// instance lives, and an instance nobody changes costs its callers no
// shared write. From the first change on they read in the instance's
// critical section, with a reference each (calls.hpp). Empty with the GIL,
// where every call holds what it reads. A record whose fields change after
// construction embeds one as `kept`, and its traverse and clear take it
// (kept_object, clear_kept).
struct Kept {
#ifdef Py_GIL_DISABLED
    PyObject* objects;
#endif
};

// A record whose fields change after construction.
template <typename Record>
concept KeepsHeld = requires(const Record* record) { record->kept; };

template <typename Record>
PyObject* object_of(Record* self) noexcept {
    return reinterpret_cast<PyObject*>(self);
}

// Whether the record never released anything, so that its fields may be
// read bare: loaded after the fields read (their acquire loads order it).
template <KeepsHeld Record>
[[gnu::always_inline]] inline bool unchanged(const Record* self) noexcept {
#ifdef Py_GIL_DISABLED
    return __atomic_load_n(&self->kept.objects, __ATOMIC_ACQUIRE) == nullptr;
#else
    (void)self;
    return false;
#endif
}

// What traverse visits of it: Py_VISIT(kept_object(self)).
template <KeepsHeld Record>
PyObject* kept_object(const Record* self) noexcept {
#ifdef Py_GIL_DISABLED
    return self->kept.objects;
#else
    (void)self;
    return nullptr;
#endif
}

template <KeepsHeld Record>
void clear_kept(Record* self) {
#ifdef Py_GIL_DISABLED
    Py_CLEAR(self->kept.objects);
#else
    (void)self;
#endif
}

namespace detail {

struct Keeping {
    PyObject* tuple;  // NULL while counting
    Py_ssize_t n;
};

inline int keep_one(PyObject* object, void* arg) {
    auto* keeping = static_cast<Keeping*>(arg);
    if (keeping->tuple != nullptr && keeping->n < PyTuple_GET_SIZE(keeping->tuple)) {
        PyTuple_SET_ITEM(keeping->tuple, keeping->n, Py_NewRef(object));
    }
    ++keeping->n;
    return 0;
}

}  // namespace detail

// Keeps everything the record holds (what its traverse visits) before its
// first release of `old`; 0, or -1 with a MemoryError. The tuple is made
// outside the critical section (the allocation may run the collector, and
// with it code), then filled inside it if the record still holds as many
// objects. A type without traverse holds one object, `old`.
template <KeepsHeld Record>
int keep_held(Record* self, PyObject* old) {
#ifdef Py_GIL_DISABLED
    PyObject* owner = object_of(self);
    traverseproc traverse = Py_TYPE(owner)->tp_traverse;
    if (traverse == nullptr) {
        PyObject* tuple = PyTuple_Pack(1, old);
        if (tuple == nullptr) {
            return -1;
        }
        {
            compat::CriticalSection section(owner);
            if (self->kept.objects == nullptr) {
                compat::store_shared(self->kept.objects, std::exchange(tuple, nullptr));
            }
        }
        Py_XDECREF(tuple);
        return 0;
    }
    for (;;) {
        detail::Keeping counting{nullptr, 0};
        {
            compat::CriticalSection section(owner);
            if (self->kept.objects != nullptr) {
                return 0;
            }
            traverse(owner, detail::keep_one, &counting);
        }
        PyObject* tuple = PyTuple_New(counting.n);
        if (tuple == nullptr) {
            return -1;
        }
        detail::Keeping filling{tuple, 0};
        {
            compat::CriticalSection section(owner);
            if (self->kept.objects == nullptr) {
                traverse(owner, detail::keep_one, &filling);
                if (filling.n == counting.n) {
                    compat::store_shared(self->kept.objects, tuple);
                    return 0;
                }
            }
        }
        Py_DECREF(tuple);
        if (filling.n == 0) {
            return 0;  // another thread kept them first
        }
    }
#else
    (void)self, (void)old;
    return 0;
#endif
}

namespace detail {

// Stores `value` into `field` in the owner's critical section and gives
// back what it held, keeping the record's contents first where the store
// would release something bare readers may use. False with a MemoryError
// (nothing stored).
template <KeepsHeld Record, typename Field, typename Store>
bool store_keeping(Record* self, Field& field, PyObject** old, Store store) {
    for (;;) {
        {
            compat::CriticalSection section(object_of(self));
            *old = held_object(field);
            if (*old == nullptr || !unchanged(self)) {
                store(field);
                return true;
            }
        }
        if (keep_held(self, *old) < 0) {
            return false;
        }
    }
}

}  // namespace detail

// Stores `next` (its callable a new reference of its own) as the call site,
// then drops the old callable, so code run by that release sees the new one
// in place. With a bare object, the call site is built from it. The store
// runs in the owner's critical section, where changed instances are read
// without the GIL; the release runs after it, outside. 0, or -1 with a
// MemoryError (the record's first change without the GIL; nothing stored).
template <KeepsHeld Record>
int replace(Record* self, FastCall& site, FastCall next) {
    PyObject* old;
    if (!detail::store_keeping(self, site, &old, [&](FastCall& field) {
            compat::store_shared(field.vectorcall, next.vectorcall);
            compat::store_shared(field.callable, next.callable);
        })) {
        Py_XDECREF(next.callable);
        return -1;
    }
    Py_XDECREF(old);
    return 0;
}

// The same for a callable stored apart from the entry it is called through
// (`next`'s entry NULL where the record keeps none for it).
template <KeepsHeld Record>
int replace(Record* self, vectorcallfunc& entry, PyObject*& callable, FastCall next) {
    PyObject* old;
    if (!detail::store_keeping(self, callable, &old, [&](PyObject*& field) {
            compat::store_shared(entry, next.vectorcall);
            compat::store_shared(field, next.callable);
        })) {
        Py_XDECREF(next.callable);
        return -1;
    }
    Py_XDECREF(old);
    return 0;
}

template <KeepsHeld Record>
int replace(Record* self, FastCall& site, PyObject* value) {
    return replace(self, site, FastCall(Py_XNewRef(value)));
}

// The same for a bare object field (`value` borrowed, or NULL).
template <KeepsHeld Record>
int replace(Record* self, PyObject*& field, PyObject* value) {
    PyObject* old;
    if (!detail::store_keeping(self, field, &old, [&](PyObject*& slot) {
            compat::store_shared(slot, Py_XNewRef(value));
        })) {
        return -1;
    }
    Py_XDECREF(old);
    return 0;
}

// A field read with a reference of its own: in the owner's critical
// section without the GIL, where every store to it runs.
inline PyObject* read_held(PyObject* owner, PyObject* const& field) {
    compat::CriticalSection section(owner);
    return Py_XNewRef(field);
}

inline PyObject* read_held(PyObject* owner, const FastCall& site) {
    return read_held(owner, site.callable);
}

// An instance's own call entry, stored by __init__: written only when it
// differs, since the interpreter reads it without atomics on every call
// (a re-run __init__ on one thread would otherwise race with calls on
// others) and a change is rare.
inline void set_entry(vectorcallfunc& field, vectorcallfunc entry) noexcept {
    if (compat::load_shared(field) != entry) {
        compat::store_shared(field, entry);
    }
}

// The items a variable-size record keeps after its fixed fields, allocated
// with it by the type's allocator (tp_itemsize each, Py_SIZE of them).
template <typename Item, typename Record>
Item* trailing(Record* self) {
    static_assert(sizeof(Record) % alignof(Item) == 0);
    return reinterpret_cast<Item*>(self + 1);
}

// Trailing object references of a variable-size record, owned one each:
// from an argument array, or from a tuple's items from `first` on.
inline void store_all(PyObject** items, PyObject* const* values, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        items[i] = Py_NewRef(values[i]);
    }
}

inline void store_from(PyObject** items, PyObject* tuple, Py_ssize_t first) {
    store_all(items, &PyTuple_GET_ITEM(tuple, 0) + first, PyTuple_GET_SIZE(tuple) - first);
}

// A new tuple of an array's objects, or NULL with the error.
inline PyObject* tuple_of(PyObject* const* values, Py_ssize_t n) {
    PyObject* tuple = PyTuple_New(n);
    if (tuple != nullptr) {
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyTuple_SET_ITEM(tuple, i, Py_NewRef(values[i]));
        }
    }
    return tuple;
}

// Trailing object references as a new tuple, for what shows them as one
// (attributes, string forms, hashing); items emptied by the collector give
// the uninitialized error.
inline PyObject* tuple_of_items(PyObject* self, PyObject* const* items, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (items[i] == nullptr) {
            return uninitialized(self);
        }
    }
    return tuple_of(items, n);
}

// The setter of an attribute that is read-only, with the message a
// read-only member gives.
inline int read_only(PyObject* /*self*/, PyObject* /*value*/, void* /*closure*/) {
    PyErr_SetString(PyExc_AttributeError, "readonly attribute");
    return -1;
}

inline int visit_all(PyObject* const* items, Py_ssize_t n, visitproc visit, void* arg) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_VISIT(items[i]);
    }
    return 0;
}

inline void clear_all(PyObject** items, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_CLEAR(items[i]);
    }
}

// The same for trailing call sites: each owns its callable.
inline int visit_all(const FastCall* sites, Py_ssize_t n, visitproc visit, void* arg) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_VISIT(sites[i].callable);
    }
    return 0;
}

inline void clear_all(FastCall* sites, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_CLEAR(sites[i].callable);
    }
}

// Binding rule: read from a class, the combinator itself; read from an
// instance, a bound method, like a plain function.
inline PyObject* descr_get(PyObject* self, PyObject* obj, PyObject* /*type*/) {
    if (obj == nullptr || obj == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, obj);
}

namespace detail {

template <typename Member>
struct record_of;
template <typename Record, typename Field>
struct record_of<Field Record::*> {
    using type = Record;
};

}  // namespace detail

// A writable object field as a T_OBJECT member shows it (None when absent,
// any value written, a deletion empties it), stored through replace(): a
// member's own setter would release the old value while bare readers may
// still use it (Kept).
template <auto Field>
PyObject* get_object(PyObject* op, void* /*closure*/) {
    using Record = typename detail::record_of<decltype(Field)>::type;
    PyObject* value = read_held(op, reinterpret_cast<Record*>(op)->*Field);
    return value != nullptr ? value : Py_NewRef(Py_None);
}

template <auto Field>
int set_object(PyObject* op, PyObject* value, void* /*closure*/) {
    using Record = typename detail::record_of<decltype(Field)>::type;
    auto* self = reinterpret_cast<Record*>(op);
    return replace(self, self->*Field, value);
}

template <auto Field>
constexpr PyGetSetDef object_field(const char* name, const char* doc) {
    return {.name = name, .get = get_object<Field>, .set = set_object<Field>, .doc = doc};
}

// The same read-only, for a field (an object or a call site's callable)
// only __init__ stores: a member's read would take no part in the
// instance's critical section.
template <auto Field>
constexpr PyGetSetDef held_field(const char* name, const char* doc) {
    return {.name = name, .get = get_object<Field>, .set = read_only, .doc = doc};
}

// A read-only int field that __init__ stores atomically.
template <auto Field>
PyObject* get_int(PyObject* op, void* /*closure*/) {
    using Record = typename detail::record_of<decltype(Field)>::type;
    return PyLong_FromLong(compat::load_shared(reinterpret_cast<Record*>(op)->*Field));
}

template <auto Field>
constexpr PyGetSetDef int_field(const char* name, const char* doc) {
    return {.name = name, .get = get_int<Field>, .set = read_only, .doc = doc};
}

// Whether clearing the record can free nothing it holds: true when every
// held object (an absent one aside) has more references than the record
// holds in all, so that even one held in several fields outlives the drops.
// A drop that frees nothing runs no code, so the counts read here are the
// ones the drops see. Such a dealloc cannot nest, and may skip the trashcan
// (dealloc's `Survives`). Never true where another thread may drop a
// reference in between (a build without the GIL).
template <auto First, auto... Rest>
bool drops_free_nothing(PyObject* self) {
    if constexpr (!compat::stable_reference_counts) {
        return false;
    } else {
        using Record = typename detail::record_of<decltype(First)>::type;
        constexpr Py_ssize_t held = 1 + sizeof...(Rest);
        const auto* record = reinterpret_cast<const Record*>(self);
        auto survives = [](PyObject* object) {
            return object == nullptr || Py_REFCNT(object) > held;
        };
        return survives(held_object(record->*First))
               && (survives(held_object(record->*Rest)) && ...);
    }
}

namespace detail {

template <inquiry Clear, bool HeapType, bool WeakRefs>
[[gnu::always_inline]] inline void release(PyObject* self, PyTypeObject* type) {
    Clear(self);
    if constexpr (WeakRefs) {
        auto* list = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self)
                                                  + type->tp_weaklistoffset);
        if (*list != nullptr) {
            PyObject_ClearWeakRefs(self);
        }
    }
    type->tp_free(self);
    if constexpr (HeapType) {
        Py_DECREF(type);
    }
}

}  // namespace detail

// Common dealloc: untrack, clear, free. The trashcan keeps freeing a long
// chain of nested combinators from exhausting the C stack. Instances of a
// heap type made from a PyType_Spec (and of its subclasses) also own a
// reference to their type, dropped last; a type with weak references clears
// them once the held references are gone. A type may name `Survives`
// (drops_free_nothing over every field its clear drops): when it answers
// true, nothing held is freed, so no chain can follow and the trashcan's
// bookkeeping is skipped.
template <inquiry Clear, bool HeapType = false, bool WeakRefs = false, auto Survives = nullptr>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    // Told apart by type: a sanitizer build refuses a function address in
    // a constant comparison.
    if constexpr (!std::is_same_v<decltype(Survives), std::nullptr_t>) {
        if (Survives(self)) {
            detail::release<Clear, HeapType, WeakRefs>(self, type);
            return;
        }
    }
    Py_TRASHCAN_BEGIN(self, (dealloc<Clear, HeapType, WeakRefs, Survives>))
    detail::release<Clear, HeapType, WeakRefs>(self, type);
    Py_TRASHCAN_END
}

}  // namespace quandrel
