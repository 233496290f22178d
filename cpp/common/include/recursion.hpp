// The interpreter's recursion guard around one nested call.
#pragma once

#include <Python.h>

#include <cstdint>

#include "threadstate.h"

#if PY_VERSION_HEX < 0x030C0000
// The overflow check that 3.11's own inline guard calls: exported, though not
// declared in the public headers.
extern "C" PyAPI_FUNC(int) _Py_CheckRecursiveCall(PyThreadState* tstate, const char* where);
#endif

namespace quandrel {

#if PY_VERSION_HEX < 0x030C0000
// The current thread state's word, once import has checked that it holds
// what PyThreadState_Get() returns; NULL means ask PyThreadState_Get().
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

// enter() is false, with RecursionError set, once the limit is reached;
// after a true enter(), leave() follows exactly once.
class RecursionGuard {
public:
#if PY_VERSION_HEX < 0x030C0000
    // On 3.11 the count is a field of the thread state: the check is made
    // inline, as the interpreter's own is, where the public pair costs two
    // exported calls. Same count, same limit checks, same error.
    [[gnu::always_inline]] bool enter(const char* where) noexcept {
        tstate_ = current_thread_state();
        return !(tstate_->recursion_remaining-- <= 0 && _Py_CheckRecursiveCall(tstate_, where));
    }
    void leave() noexcept { ++tstate_->recursion_remaining; }

private:
    PyThreadState* tstate_ = nullptr;
#else
    bool enter(const char* where) noexcept { return Py_EnterRecursiveCall(where) == 0; }
    void leave() noexcept { Py_LeaveRecursiveCall(); }
#endif
};

}  // namespace quandrel
