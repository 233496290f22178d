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

#if PY_VERSION_HEX < 0x030E0000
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
// The count's field and the test at the limit change with the version (the
// free-threaded 3.13 counts as the other builds do). When 3.11 goes: drop its form;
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
#elif PY_VERSION_HEX < 0x030E0000
struct RecursionDepth {
    PyThreadState* tstate = nullptr;

    [[gnu::always_inline]] bool enter(const char* where) noexcept {
        // A call runs with a thread state attached (with the GIL held, where
        // there is one): 3.13's unchecked read skips the test.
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

// Whether this build runs without the GIL: other threads then run Python
// code, and our own code, at the same time as this one.
#ifdef Py_GIL_DISABLED
inline constexpr bool free_threaded = true;
#else
inline constexpr bool free_threaded = false;
#endif

// An object's critical section, for a scope: the per-object lock of the
// build without the GIL (public from 3.13, which free-threaded builds start
// at), nothing on a build with it, where the GIL already serialises. Held
// only around loads and stores of fields, never while code runs: a callee
// that blocks would suspend it. What Py_BEGIN_CRITICAL_SECTION opens, as a
// guard object. When 3.12 goes: nothing (the GIL branch is the macro's own).
class CriticalSection {
public:
#ifdef Py_GIL_DISABLED
    explicit CriticalSection(PyObject* op) noexcept { PyCriticalSection_Begin(&section_, op); }
    ~CriticalSection() { PyCriticalSection_End(&section_); }
#else
    explicit CriticalSection(PyObject* /*op*/) noexcept {}
#endif
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
#ifdef Py_GIL_DISABLED
    PyCriticalSection section_;
#endif
};

// A lock of a record's own, for the fields a call changes on every call
// (iterate's step, memoize's maps): a PyMutex without the GIL, whose
// uncontended lock and unlock are inline compare-and-swaps (an object's
// critical section costs two exported calls and their bookkeeping each
// time); nothing with it. Unlike a critical section it is not let go while
// its holder waits, so it is held only where no code runs and nothing
// is allocated that could run the collector, and never with another lock
// taken inside. Zero-filled is unlocked. When 3.12 goes: nothing (the
// branch is the build's).
struct Mutex {
#ifdef Py_GIL_DISABLED
    PyMutex mutex;
#endif
};

class Locked {
public:
#ifdef Py_GIL_DISABLED
    explicit Locked(Mutex& lock) noexcept : lock_(lock) { PyMutex_Lock(&lock_.mutex); }
    ~Locked() { PyMutex_Unlock(&lock_.mutex); }
#else
    explicit Locked(Mutex& /*lock*/) noexcept {}
#endif
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
#ifdef Py_GIL_DISABLED
    Mutex& lock_;
#endif
};

// The current thread, as a word that tells it from every other running
// thread: the interpreter's own inline reading (the free-threaded build
// only, where it is declared; a private name). When 3.13 goes: nothing.
#ifdef Py_GIL_DISABLED
[[gnu::always_inline]] inline uintptr_t thread_id() noexcept { return _Py_ThreadId(); }
#endif

// A field another thread may store while this one reads it without the
// lock: an atomic load (acquire: the object's contents come with it) and a
// release store without the GIL; plain accesses with it, where the call
// paths stay as they are.
template <typename T>
[[gnu::always_inline]] inline T load_shared(T const& field) noexcept {
#ifdef Py_GIL_DISABLED
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
#else
    return field;
#endif
}

template <typename T>
[[gnu::always_inline]] inline void store_shared(T& field, T value) noexcept {
#ifdef Py_GIL_DISABLED
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
#else
    field = value;
#endif
}

// The same in one order with every other ordered access, for a store
// followed by a load of another field where another thread does the
// converse (each must see the other's store, or its own be seen); plain
// accesses with the GIL. A fence would do it, but the thread sanitizer
// cannot follow fences.
template <typename T>
[[gnu::always_inline]] inline T load_ordered(T const& field) noexcept {
#ifdef Py_GIL_DISABLED
    return __atomic_load_n(&field, __ATOMIC_SEQ_CST);
#else
    return field;
#endif
}

template <typename T>
[[gnu::always_inline]] inline T exchange_ordered(T& field, T value) noexcept {
#ifdef Py_GIL_DISABLED
    return __atomic_exchange_n(&field, value, __ATOMIC_SEQ_CST);
#else
    T old = field;
    field = value;
    return old;
#endif
}

// A count that calls on several threads change at once: atomic without the
// GIL, a plain integer with it. Returns the value after the change.
[[gnu::always_inline]] inline Py_ssize_t add_shared(Py_ssize_t& count, Py_ssize_t delta) noexcept {
#ifdef Py_GIL_DISABLED
    return __atomic_add_fetch(&count, delta, __ATOMIC_SEQ_CST);
#else
    return count += delta;
#endif
}

// list[i] as a new reference, or NULL (no error) past its end. Without the
// GIL another thread may shrink the list or replace the item between a
// borrowed read and its increment, so the read and the increment happen
// under the list's own lock (PyList_GetItemRef, public from 3.13; its
// IndexError is the only one an exact list raises, and means the end).
// With the GIL the borrowed read is safe and stays inline. When 3.12 goes:
// nothing (the branch is the build's, not the version's).
inline PyObject* list_item_ref(PyObject* list, Py_ssize_t i) noexcept {
#ifdef Py_GIL_DISABLED
    PyObject* item = PyList_GetItemRef(list, i);
    if (item == nullptr) {
        PyErr_Clear();
    }
    return item;
#else
    return i < PyList_GET_SIZE(list) ? Py_NewRef(PyList_GET_ITEM(list, i)) : nullptr;
#endif
}

// dict[key] as a new reference in `*value`: 1 found, 0 absent (NULL, no
// error), -1 with the error. Without the GIL another thread may remove the
// entry between a borrowed read and its increment; PyDict_GetItemRef
// (public from 3.13, where free-threaded builds start) takes the reference
// under the dictionary's lock. When 3.12 goes: call PyDict_GetItemRef.
inline int dict_item_ref(PyObject* dict, PyObject* key, PyObject** value) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyDict_GetItemRef(dict, key, value);
#else
    *value = Py_XNewRef(PyDict_GetItemWithError(dict, key));
    return *value != nullptr ? 1 : (PyErr_Occurred() != nullptr ? -1 : 0);
#endif
}

// PyDict_Next with the key and value as new references: without the GIL
// the step runs in the dictionary's critical section, as the interpreter
// requires of PyDict_Next there, and what it finds is owned before another
// thread can replace it. The references are the caller's on true.
inline bool dict_next_ref(PyObject* dict, Py_ssize_t* pos, PyObject** key, PyObject** value) {
    bool found;
    {
        CriticalSection section(dict);
        found = PyDict_Next(dict, pos, key, value) != 0;
        if (found) {
            Py_INCREF(*key);
            Py_INCREF(*value);
        }
    }
    return found;
}

// Declares that the module runs without the GIL, so that importing it on a
// free-threaded build keeps the GIL off: the single-phase form, public
// (unstable) from 3.13 and declared only in the free-threaded build. A
// no-op elsewhere. When the module moves to multi-phase init: a
// Py_mod_gil slot instead.
inline int declare_gil_free(PyObject* module) noexcept {
#ifdef Py_GIL_DISABLED
    return PyUnstable_Module_SetGIL(module, Py_MOD_GIL_NOT_USED);
#else
    (void)module;
    return 0;
#endif
}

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
