// The interpreter's recursion guard around one nested call.
#pragma once

#include <Python.h>

#include "compat.hpp"

namespace quandrel {

// enter() is false, with RecursionError set, once the limit is reached;
// after a true enter(), leave() follows exactly once. Checked inline on the
// thread state's own count (see compat.hpp).
class RecursionGuard {
public:
    [[gnu::always_inline]] bool enter(const char* where) noexcept { return depth_.enter(where); }
    void leave() noexcept { depth_.leave(); }

private:
    [[no_unique_address]] compat::RecursionDepth depth_;
};

}  // namespace quandrel
