// The slots and record helpers every combinator reuses: the refusal of an
// emptied instance, dealloc, the binding rule, the collector's walks over
// trailing items, and the replacement of a call site.
#pragma once

#include <Python.h>

#include "compat.hpp"
#include "fastcall.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// An instance never initialised, or emptied by the collector, has nothing to
// call or show: it says so instead of touching NULL. NULL, for returning.
inline PyObject* uninitialized(PyObject* self) {
    PyErr_Format(PyExc_RuntimeError, "uninitialized %s object", Py_TYPE(self)->tp_name);
    return nullptr;
}

// A held reference shown or passed as None when absent.
inline PyObject* or_none(PyObject* held) { return held != nullptr ? held : Py_None; }

// Stores `next` (its callable a new reference of its own) as the call site,
// then drops the old callable, so code run by that release sees the new one
// in place. With a bare object, the call site is built from it. The store
// runs in the owner's critical section, where Held reads the pair without
// the GIL; the release runs after it, outside.
inline void replace(PyObject* owner, FastCall& site, FastCall next) {
    PyObject* old;
    {
        compat::CriticalSection section(owner);
        old = site.callable;
        site = next;
    }
    Py_XDECREF(old);
}

inline void replace(PyObject* owner, FastCall& site, PyObject* value) {
    replace(owner, site, FastCall(Py_XNewRef(value)));
}

// The same for a bare object field (`value` borrowed, or NULL): stored in
// the owner's critical section, the old one released after it.
inline void replace(PyObject* owner, PyObject*& field, PyObject* value) {
    PyObject* old;
    {
        compat::CriticalSection section(owner);
        old = field;
        compat::store_shared(field, Py_XNewRef(value));
    }
    Py_XDECREF(old);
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

// The object a record field holds: a plain reference, or a call site's callable.
inline PyObject* held_object(PyObject* field) { return field; }
inline PyObject* held_object(const FastCall& field) { return field.callable; }

namespace detail {

template <typename Member>
struct record_of;
template <typename Record, typename Field>
struct record_of<Field Record::*> {
    using type = Record;
};

}  // namespace detail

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
