// What the two halves of the script bridge agree on: the web-process module that gives the top
// frame's page world its send function, and the UI process that answers the module's messages.
#pragma once

#include <cstddef>

#include "runtime/bridge_limits.hpp"

namespace runtime::gtk {

// The function the module puts on the top frame's window, in the page's own world:
// `__bridgeSend(text, done)` sends the request text and later calls `done(answer)` with the
// answer text, or `done(reason, true)` when the message could not be delivered.
inline constexpr const char* kPageSendFunction = "__bridgeSend";

// The name of the user message that carries a request (bytes) and of the reply (a string).
inline constexpr const char* kBridgeUserMessage = "bridge";

// The most request text the module sends on: one byte past what the core reads, so a longer
// request still reaches the core cut short, gets its "too large" answer, and costs no more.
inline constexpr std::size_t kMaxForwardedRequestBytes = kMaxBridgeMessageBytes + 1;

// The file name of the module, in the folder the program hands to the engine.
inline constexpr const char* kPageBridgeModule = "libruntime-page-bridge.so";

}  // namespace runtime::gtk
