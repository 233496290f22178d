// Pickling and copying: one __reduce__ for every type, built on a small
// per-type recipe that says what the instance is rebuilt from, and one
// __setstate__ that puts back an instance dictionary (and a subclass's
// slots) without going through attribute forwarding.
#pragma once

#include <Python.h>

#include "compat.hpp"
#include "fastcall.hpp"
#include "ref.hpp"

namespace quandrel::pickling {

// The arguments an instance is rebuilt from, added in order. A missing one
// (NULL: never initialised, or emptied by the collector) makes the reduction
// fail with the same error a call would give.
class Rebuild {
public:
    Rebuild(PyObject* self, Py_ssize_t count) noexcept
        : self_(self), arguments_(Ref::steal(PyTuple_New(count))) {}

    Rebuild& operator<<(PyObject* value) noexcept;  // borrowed
    Rebuild& operator<<(const FastCall& site) noexcept { return *this << site.callable; }
    Rebuild& number(long long value) noexcept;
    template <typename Item>
    Rebuild& all(const Item* items, Py_ssize_t n) noexcept {
        for (Py_ssize_t i = 0; i < n; ++i) {
            *this << items[i];
        }
        return *this;
    }

    // A member the rebuilt instance then takes as this one holds it, written
    // (or deleted) through its descriptor: for a state its constructor would
    // refuse or read differently (a hook written as None, a deleted field).
    Rebuild& write(const char* member, PyObject* value) noexcept;  // borrowed
    Rebuild& erase(const char* member) noexcept;

    // (type(self), arguments); with keywords, the type is called through
    // functools.partial(type(self), **keywords). With members written or
    // erased, a third item holds them: (writes, erased names).
    PyObject* by_type(PyObject* keywords = nullptr);
    // (the module function `name`, arguments): hidden types are rebuilt by
    // the function that makes them.
    PyObject* by_function(const char* name);

private:
    bool complete();
    PyObject* with_members(PyObject* callable);

    PyObject* self_;
    Ref arguments_;
    Ref writes_;  // dict, made at the first write
    Ref erased_;  // list of names, made at the first erase
    Py_ssize_t next_ = 0;
    bool missing_ = false;
    bool failed_ = false;
};

// A new (callable, arguments) pair, or NULL with an error.
using Recipe = PyObject* (*)(PyObject* self);

// The pair of a type that keeps its constructor's argument tuple: the type
// called with its items again.
PyObject* by_type_over(PyObject* self, PyObject* arguments);

// The recipe's pair, followed by the instance's state when it has one: its
// dictionary, and the members the recipe says to write or erase.
PyObject* reduce_with(PyObject* self, PyObject* recipe);
PyObject* setstate(PyObject* self, PyObject* state);

// The recipe reads the instance's fields in its critical section, where
// other threads store them without the GIL; what it keeps, it holds.
template <Recipe Of>
PyObject* reduce(PyObject* self, PyObject* /*unused*/) {
    PyObject* recipe;
    {
        compat::CriticalSection section(self);
        recipe = Of(self);
    }
    return reduce_with(self, recipe);
}

// The two method-table entries; a type with methods of its own lists them
// among its own, any other takes `methods`.
template <Recipe Of>
inline constexpr PyMethodDef reduce_method = {"__reduce__", reduce<Of>, METH_NOARGS,
                                              "Return state information for pickling."};
inline constexpr PyMethodDef setstate_method = {"__setstate__", setstate, METH_O,
                                                "Set state information for unpickling."};

template <Recipe Of>
inline PyMethodDef methods[] = {reduce_method<Of>, setstate_method, {nullptr}};

}  // namespace quandrel::pickling
