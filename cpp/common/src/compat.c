/* The part of the compatibility layer that needs the interpreter's internal
   headers, which are C11 only. Each entry says what goes when the oldest
   supported interpreter moves on. */
#define Py_BUILD_CORE_MODULE 1
#include <Python.h>

#include "compat.hpp"

/* Where 3.11 keeps the current thread state, for a recursion guard that
   reads it inline: its own _PyThreadState_GET() is a relaxed load of this
   word. When 3.11 goes: delete this file. */
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#include "internal/pycore_runtime.h"

const uintptr_t* quandrel_thread_state_slot(void) {
    return (const uintptr_t*)&_PyRuntime.gilstate.tstate_current;
}
#else
const uintptr_t* quandrel_thread_state_slot(void) { return NULL; }
#endif
