/* Where the interpreter keeps the current thread state, for a recursion
   guard that reads it inline. C, because the interpreter's internal headers
   are C11 only. */
#define Py_BUILD_CORE_MODULE 1
#include <Python.h>

#include "threadstate.h"

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#include "internal/pycore_runtime.h"

const uintptr_t* quandrel_thread_state_slot(void) {
    /* 3.11's own _PyThreadState_GET() is a relaxed load of this word. */
    return (const uintptr_t*)&_PyRuntime.gilstate.tstate_current;
}
#else
const uintptr_t* quandrel_thread_state_slot(void) { return NULL; }
#endif
