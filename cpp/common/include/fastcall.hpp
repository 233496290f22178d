// Call-site cache: how to call a held callable, decided once at construction.
#pragma once

#include <Python.h>

#include "compat.hpp"

#include <cstring>
#include <type_traits>

namespace quandrel {

// The callable's own per-instance vectorcall entry, or nullptr when its type
// has none or the instance left it empty (a functools.partial over a callable
// without an entry, for example). What PyVectorcall_Function returns, read
// inline: in 3.11 that is an exported call, paid on every call of an item of
// a container.
inline vectorcallfunc own_entry(PyObject* callable) noexcept {
    PyTypeObject* type = Py_TYPE(callable);
    if (!PyType_HasFeature(type, Py_TPFLAGS_HAVE_VECTORCALL)) {
        return nullptr;
    }
    vectorcallfunc entry;
    std::memcpy(&entry, reinterpret_cast<char*>(callable) + type->tp_vectorcall_offset,
                sizeof entry);
    return entry;
}

// Stands in for a missing entry: the interpreter's generic call, which finds
// no entry either and takes the tp_call path; that path also raises the
// interpreter's own TypeError for an object that is not callable.
inline PyObject* fallback(PyObject* callable, PyObject* const* args, size_t nargsf,
                          PyObject* kwnames) {
    return PyObject_Vectorcall(callable, args, nargsf, kwnames);
}

// str(x) and int(x), which the interpreter turns into PyObject_Str and
// PyNumber_Long at a call site of its own. Without an entry of their own
// (3.11) they would build an argument tuple and parse it on every call; any
// other form of the call takes the generic path, for the same results and
// errors.
template <PyObject* (*Convert)(PyObject*)>
PyObject* direct_conversion(PyObject* callable, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
    if (PyVectorcall_NARGS(nargsf) == 1 && kwnames == nullptr) {
        return Convert(args[0]);
    }
    return fallback(callable, args, nargsf, kwnames);
}

// Builtin functions taking an argument array, called the way the
// interpreter's own specialised call of one calls them: the C function
// itself, with no argument checks to repeat and, as there, outside any
// recursion guard (the combinator making the call is inside its own). Any
// other form of the call takes the builtin's own entry, which raises its
// usual errors.
inline PyObject* direct_builtin_fast(PyObject* callable, PyObject* const* args, size_t nargsf,
                                     PyObject* kwnames) {
    if (kwnames != nullptr) {
        return own_entry(callable)(callable, args, nargsf, kwnames);
    }
    auto function = reinterpret_cast<compat::CFunctionFast>(
        reinterpret_cast<void (*)()>(PyCFunction_GET_FUNCTION(callable)));
    return function(PyCFunction_GET_SELF(callable), args, PyVectorcall_NARGS(nargsf));
}

inline PyObject* direct_builtin_fast_keywords(PyObject* callable, PyObject* const* args,
                                              size_t nargsf, PyObject* kwnames) {
    auto function = reinterpret_cast<compat::CFunctionFastWithKeywords>(
        reinterpret_cast<void (*)()>(PyCFunction_GET_FUNCTION(callable)));
    return function(PyCFunction_GET_SELF(callable), args, PyVectorcall_NARGS(nargsf), kwnames);
}

// One-argument builtins (abs, len, operator.neg, ...) the same way: the C
// function with the one argument, inside the caller's guard alone. Their own
// entry checks the count, then reads the thread state for a guard of its
// own, an exported call from 3.12. Only for a builtin bound to its module or
// object (not METH_STATIC), so that its self is the stored one.
inline PyObject* builtin_one(PyObject* callable, PyObject* arg) {
    auto* function = reinterpret_cast<PyCFunctionObject*>(callable);
    return function->m_ml->ml_meth(function->m_self, arg);
}

inline PyObject* direct_builtin_one(PyObject* callable, PyObject* const* args, size_t nargsf,
                                    PyObject* kwnames) {
    if (PyVectorcall_NARGS(nargsf) != 1 || kwnames != nullptr) {
        return own_entry(callable)(callable, args, nargsf, kwnames);
    }
    return builtin_one(callable, args[0]);
}

// A direct entry for a builtin function, or nullptr for any other callable.
inline vectorcallfunc builtin_entry(PyObject* callable) noexcept {
    if (!Py_IS_TYPE(callable, &PyCFunction_Type)) {
        return nullptr;  // a method of a class (METH_METHOD) among others
    }
    switch (PyCFunction_GET_FLAGS(callable)
            & (METH_VARARGS | METH_FASTCALL | METH_NOARGS | METH_O | METH_KEYWORDS)) {
        case METH_FASTCALL:
            return direct_builtin_fast;
        case METH_FASTCALL | METH_KEYWORDS:
            return direct_builtin_fast_keywords;
        case METH_O:
            return (PyCFunction_GET_FLAGS(callable) & METH_STATIC) == 0 ? direct_builtin_one
                                                                         : nullptr;
        default:
            return nullptr;
    }
}

inline vectorcallfunc extract_vectorcall(PyObject* callable) noexcept {
    if (vectorcallfunc entry = own_entry(callable)) {
        if (vectorcallfunc direct = builtin_entry(callable)) {
            return direct;
        }
        return entry;
    }
    if (callable == reinterpret_cast<PyObject*>(&PyUnicode_Type)) {
        return direct_conversion<PyObject_Str>;
    }
    if (callable == reinterpret_cast<PyObject*>(&PyLong_Type)) {
        return direct_conversion<PyNumber_Long>;
    }
    return fallback;
}

// A one-off call of a callable no site caches (an item of a container read
// at call time), through the entry a site would cache.
inline PyObject* call_entry(PyObject* callable, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
    return extract_vectorcall(callable)(callable, args, nargsf, kwnames);
}

// entry(callable, arg) with a free slot in front of `arg`, so that a bound
// method can put self there instead of copying the arguments. A
// one-argument builtin takes the argument alone, without the indirect call.
inline PyObject* call_one(vectorcallfunc entry, PyObject* callable, PyObject* arg) {
    if (entry == direct_builtin_one) {
        return builtin_one(callable, arg);
    }
    PyObject* slots[2] = {nullptr, arg};
    return entry(callable, slots + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

inline PyObject* call_entry(PyObject* callable, PyObject* arg) {
    return call_one(extract_vectorcall(callable), callable, arg);
}

// Two words, copied by value into records. Holds no reference: the record
// that embeds it owns `callable` and clears it like any other field.
// Empty (both null) when built from nullptr or None; never call an empty one.
struct FastCall {
    vectorcallfunc vectorcall = nullptr;
    PyObject* callable = nullptr;

    FastCall() = default;
    explicit FastCall(PyObject* target) noexcept {
        if (target != nullptr && target != Py_None) {
            vectorcall = extract_vectorcall(target);
            callable = target;
        }
    }

    // A call site for any object, None included: None (or anything without
    // an entry) goes through the generic path, which raises the
    // interpreter's TypeError for an object that is not callable. For the
    // types that accept any callable at construction and fail only on call.
    static FastCall any(PyObject* target) noexcept {
        FastCall site;
        site.vectorcall = extract_vectorcall(target);
        site.callable = target;
        return site;
    }

    // A call site for a method found unbound on a type: a function or a
    // method descriptor, never a builtin function, str or int, so its own
    // entry, or the generic path, is what any() would choose.
    static FastCall unbound_method(PyObject* target) noexcept {
        FastCall site;
        vectorcallfunc entry = own_entry(target);
        site.vectorcall = entry != nullptr ? entry : fallback;
        site.callable = target;
        return site;
    }

    // As any(), but an absent target (a field emptied by the collector)
    // leaves the site empty.
    static FastCall any_or_empty(PyObject* target) noexcept {
        return target != nullptr ? any(target) : FastCall();
    }

    // The caller's array, flags and keyword names pass through untouched.
    PyObject* operator()(PyObject* const* args, size_t nargsf, PyObject* kwnames) const {
        return handle_result(vectorcall(callable, args, nargsf, kwnames));
    }

    PyObject* operator()(PyObject* arg) const {
        return handle_result(call_one(vectorcall, callable, arg));
    }

    // Every result passes here: a new reference, or NULL with an error set.
    static PyObject* handle_result(PyObject* result) noexcept { return result; }
};

// Records are zero-filled by the allocator and never run constructors or
// destructors, so FastCall must stay a plain pair of words.
static_assert(std::is_trivially_copyable_v<FastCall>);
static_assert(std::is_trivially_destructible_v<FastCall>);
static_assert(std::is_standard_layout_v<FastCall>);
static_assert(sizeof(FastCall) == 2 * sizeof(void*));

}  // namespace quandrel
