// String helpers shared by the string forms of the combinators (repr.cpp).
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>

#include "compat.hpp"
#include "fastcall.hpp"
#include "ref.hpp"

namespace quandrel {

// Joins the str() of each item of the tuple `elements` with `sep`.
PyObject* join(const char* sep, PyObject* elements);

// The string form of a callable with bound arguments: `format` with one %S
// for repr(callable) followed by ", " and the str() of each argument, all
// fields of `owner`, each read in its critical section (see format_held).
PyObject* repr_bound(const char* format, PyObject* owner, PyObject* const& callable,
                     PyObject* const* args, Py_ssize_t n);
// The same over the callables of call sites.
PyObject* repr_bound(const char* format, PyObject* owner, PyObject* const& callable,
                     const FastCall* sites, Py_ssize_t n);

// String form of held objects through a "%S" format. The objects are held
// first: str() of one may run code that replaces another's field. They are
// `owner`'s fields (or values it keeps fixed), taken in its critical
// section, where other threads store them without the GIL. A missing
// reference shows the interpreter's own placeholder (PyObject_Str(NULL));
// PyUnicode_FromFormat itself asserts on NULL in debug builds. The first
// failure ends it: no further str() may run with that error pending.
namespace detail {

template <bool MissingIsNone, typename... Held>
PyObject* format_held(const char* format, PyObject* owner, Held* const&... held) {
    Ref kept[sizeof...(Held)];
    {
        compat::CriticalSection section(owner);
        size_t next = 0;
        ((kept[next++] = Ref::borrow(MissingIsNone && held == nullptr ? Py_None : held)), ...);
    }
    Ref shown[sizeof...(Held)];
    for (size_t i = 0; i < sizeof...(Held); ++i) {
        shown[i] = Ref::steal(PyObject_Str(kept[i].get()));
        if (!shown[i]) {
            return nullptr;
        }
    }
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return PyUnicode_FromFormat(format, shown[I].get()...);
    }(std::index_sequence_for<Held...>{});
}

}  // namespace detail

template <typename... Held>
PyObject* format_held(const char* format, PyObject* owner, Held* const&... held) {
    return detail::format_held<false>(format, owner, held...);
}

// The same with an absent field shown as None.
template <typename... Held>
PyObject* format_held_or_none(const char* format, PyObject* owner, Held* const&... held) {
    return detail::format_held<true>(format, owner, held...);
}

}  // namespace quandrel
