// Every use of an interpreter-version branch or of a private interpreter
// name, each behind a small inline wrapper, so that the rest of the code
// compiles against the public API alone. Each entry says why it exists and
// what goes when the oldest supported interpreter moves on. The C part is
// shared with compat.c, which reads what only the internal headers declare.
#pragma once

#include <Python.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The word 3.11 keeps the current thread state in, or NULL on any other
   version; callers check it against PyThreadState_Get() before relying on
   it. Defined in compat.c. When 3.11 goes: delete it and compat.c. */
const uintptr_t* quandrel_thread_state_slot(void);

#ifdef __cplusplus
}

#if PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
// The overflow check that the interpreter's own inline recursion guard
// calls before 3.14: exported, though not declared in the public headers.
// 3.14 guards the C stack instead, through the public pair (RecursionDepth
// below). When 3.13 goes: delete it.
extern "C" PyAPI_FUNC(int) _Py_CheckRecursiveCall(PyThreadState* tstate, const char* where);
#endif

#if PY_VERSION_HEX >= 0x030D0000
// The interpreter's method lookup, which its own method calls use: still
// exported, but declared only in the internal headers from 3.13 (see
// get_method for why nothing public replaces it).
extern "C" PyAPI_FUNC(int) _PyObject_GetMethod(PyObject* obj, PyObject* name,
                                               PyObject** method) noexcept;
#endif

#include <utility>

namespace quandrel::compat {

// The keyword list's refusal of an unknown keyword, worded as this
// interpreter's own parser words it (3.13 changed it). When 3.12 goes:
// keep only the second form.
inline void unexpected_keyword(PyObject* key, const char* function, const char* parentheses) {
#if PY_VERSION_HEX < 0x030D0000
    PyErr_Format(PyExc_TypeError, "'%U' is an invalid keyword argument for %.200s%s", key,
                 function, parentheses);
#else
    PyErr_Format(PyExc_TypeError, "%.200s%s got an unexpected keyword argument '%S'", function,
                 parentheses, key);
#endif
}

// The current thread state, read inline on 3.11 (where PyThreadState_Get()
// is an exported call) once import has checked the word; the public call
// elsewhere. When 3.11 goes: delete thread_state_slot, current_thread_state
// and find_thread_state (and its call at import).
#if PY_VERSION_HEX < 0x030C0000
// The checked word; NULL means ask PyThreadState_Get().
inline const uintptr_t* thread_state_slot = nullptr;

inline void find_thread_state() noexcept {
    const uintptr_t* slot = quandrel_thread_state_slot();
    if (slot != nullptr
        && __atomic_load_n(slot, __ATOMIC_RELAXED)
               == reinterpret_cast<uintptr_t>(PyThreadState_Get())) {
        thread_state_slot = slot;
    }
}

[[gnu::always_inline]] inline PyThreadState* current_thread_state() noexcept {
    if (const uintptr_t* slot = thread_state_slot) {
        return reinterpret_cast<PyThreadState*>(__atomic_load_n(slot, __ATOMIC_RELAXED));
    }
    return PyThreadState_Get();
}
#else
inline void find_thread_state() noexcept {}
#endif

// One level of the interpreter's recursion count, checked inline as the
// interpreter's own guard is: the public pair costs two exported calls, each
// finding the thread state again. Same count, same limit checks, same error.
// The count's field and the test at the limit change with the version; the
// free-threaded build keeps the public pair. When 3.11 goes: drop its form;
// when 3.13 goes: check the interpreter's guard again (3.14 guards the C
// stack instead).
#if PY_VERSION_HEX < 0x030C0000
struct RecursionDepth {
    PyThreadState* tstate = nullptr;

    [[gnu::always_inline]] bool enter(const char* where) noexcept {
        tstate = current_thread_state();
        return !(tstate->recursion_remaining-- <= 0 && _Py_CheckRecursiveCall(tstate, where));
    }
    void leave() noexcept { ++tstate->recursion_remaining; }
};
#elif PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
struct RecursionDepth {
    PyThreadState* tstate = nullptr;

    [[gnu::always_inline]] bool enter(const char* where) noexcept {
        // A call runs with the GIL held, so never without a thread state:
        // 3.13's unchecked read skips the test.
#if PY_VERSION_HEX >= 0x030D0000
        tstate = PyThreadState_GetUnchecked();
#else
        tstate = PyThreadState_Get();
#endif
#if PY_VERSION_HEX < 0x030D0000
        bool at_limit = tstate->c_recursion_remaining-- <= 0;
#else
        bool at_limit = tstate->c_recursion_remaining-- < 0;
#endif
        return !(at_limit && _Py_CheckRecursiveCall(tstate, where));
    }
    void leave() noexcept { ++tstate->c_recursion_remaining; }
};
#else
struct RecursionDepth {
    bool enter(const char* where) noexcept { return Py_EnterRecursiveCall(where) == 0; }
    void leave() noexcept { Py_LeaveRecursiveCall(); }
};
#endif

// Whether a reference count read under the interpreter lock stays as read
// until this thread changes it: not in a build without the GIL, where
// another thread may drop its reference at any time.
#ifdef Py_GIL_DISABLED
inline constexpr bool stable_reference_counts = false;
#else
inline constexpr bool stable_reference_counts = true;
#endif

// The C function of a builtin taking an argument array: public names from
// 3.13, the underscored ones before. When 3.12 goes: use PyCFunctionFast and
// PyCFunctionFastWithKeywords directly and delete these.
#if PY_VERSION_HEX >= 0x030D0000
using CFunctionFast = PyCFunctionFast;
using CFunctionFastWithKeywords = PyCFunctionFastWithKeywords;
#else
using CFunctionFast = _PyCFunctionFast;
using CFunctionFastWithKeywords = _PyCFunctionFastWithKeywords;
#endif

// obj.<name> as the interpreter's own method call finds it: true when
// `*method` is a function found on the type, to be called with obj first,
// with no bound method made for the call; `*method` is NULL, with the
// lookup's error, when it fails. No version has a public form of it: the
// public call by name (PyObject_VectorcallMethod) looks up the same way
// but cannot tell a failed lookup from an AttributeError raised by the
// method, and costs more per call than this lookup and a direct call. From
// 3.13 it is declared only in the internal headers (declared above).
inline bool get_method(PyObject* obj, PyObject* name, PyObject** method) {
    return _PyObject_GetMethod(obj, name, method) == 1;
}

// The pending exception taken, normalised, as (type, value, traceback),
// each a new reference or NULL; the frames unwound so far are on the
// value's traceback. 3.12 keeps only the instance; 3.11 keeps the three
// apart and may leave them unnormalised. When 3.11 goes: keep only the
// first form.
inline void fetch_exception(PyObject** type, PyObject** value, PyObject** traceback) {
#if PY_VERSION_HEX >= 0x030C0000
    *value = PyErr_GetRaisedException();
    if (*value != nullptr) {
        *type = Py_NewRef(Py_TYPE(*value));
        *traceback = PyException_GetTraceback(*value);
    }
#else
    PyErr_Fetch(type, value, traceback);
    PyErr_NormalizeException(type, value, traceback);
    // The frames unwound so far are only in the fetched traceback.
    if (*traceback != nullptr && *value != nullptr && PyExceptionInstance_Check(*value)) {
        PyException_SetTraceback(*value, *traceback);
    }
#endif
}

// The exception taken by fetch_exception pending again; takes the three
// references over and leaves the pointers NULL. When 3.11 goes: keep only
// the first form.
inline void restore_exception(PyObject** type, PyObject** value, PyObject** traceback) {
#if PY_VERSION_HEX >= 0x030C0000
    Py_CLEAR(*type);
    Py_CLEAR(*traceback);
    PyErr_SetRaisedException(std::exchange(*value, nullptr));
#else
    PyErr_Restore(std::exchange(*type, nullptr), std::exchange(*value, nullptr),
                  std::exchange(*traceback, nullptr));
#endif
}

}  // namespace quandrel::compat

#endif  // __cplusplus
