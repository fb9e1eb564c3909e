// Runs a function later on the event loop of the calling (main) thread, through a message-only
// window: for work that must not run inside the engine callback that asked for it.
#pragma once

#include <functional>

namespace runtime::win32 {

void call_soon(std::function<void()> function);

}  // namespace runtime::win32
