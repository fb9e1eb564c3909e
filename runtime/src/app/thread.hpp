// Running one body on a thread of its own, with a given stack reservation, and waiting for it.
// Implemented per platform (posix/, win32/).
#pragma once

#include <cstddef>
#include <functional>

#include "runtime/result.hpp"

namespace runtime::platform {

// Starts a thread named `name` whose stack is *reserved* at `stack_reserve` bytes, runs `body`
// on it and waits without time limit until it ends. Fails only when the thread cannot start;
// the error carries the system's text and code.
Status run_thread_and_wait(const char* name, std::size_t stack_reserve,
                           const std::function<void()>& body);

}  // namespace runtime::platform
