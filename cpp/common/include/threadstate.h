/* The word the interpreter keeps the current thread state in, or NULL where
   it has no such word (any version but 3.11). Callers check it against
   PyThreadState_Get() before they rely on it. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const uintptr_t* quandrel_thread_state_slot(void);

#ifdef __cplusplus
}
#endif
