// Call-site cache: how to call a held callable, decided once at construction.
#pragma once

#include <Python.h>

#include <type_traits>

namespace quandrel {

// The callable's own per-instance vectorcall entry, or nullptr when its type
// has none or the instance left it empty (a functools.partial over a callable
// without an entry, for example).
inline vectorcallfunc own_entry(PyObject* callable) noexcept {
    return PyVectorcall_Function(callable);
}

// Stands in for a missing entry: the interpreter's generic call, which finds
// no entry either and takes the tp_call path; that path also raises the
// interpreter's own TypeError for an object that is not callable.
inline PyObject* fallback(PyObject* callable, PyObject* const* args, size_t nargsf,
                          PyObject* kwnames) {
    return PyObject_Vectorcall(callable, args, nargsf, kwnames);
}

inline vectorcallfunc extract_vectorcall(PyObject* callable) noexcept {
    vectorcallfunc entry = own_entry(callable);
    return entry != nullptr ? entry : fallback;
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

    // The caller's array, flags and keyword names pass through untouched.
    PyObject* operator()(PyObject* const* args, size_t nargsf, PyObject* kwnames) const {
        return handle_result(vectorcall(callable, args, nargsf, kwnames));
    }

    // No slot in front of `arg`, so no PY_VECTORCALL_ARGUMENTS_OFFSET.
    PyObject* operator()(PyObject* arg) const {
        PyObject* one[1] = {arg};
        return handle_result(vectorcall(callable, one, 1, nullptr));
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
