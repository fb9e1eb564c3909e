// The UI process's half of the bridge.
#pragma once

#include <webkit2/webkit2.h>

#include "runtime/platform.hpp"

namespace runtime::gtk {

// Name of the isolated world the native side uses to hand events to the page's document.
inline constexpr const char* kBridgeWorld = "bridge";

// Hands one request from the web-process module to the core's bridge and sends its one answer
// back. Returns FALSE for a user message that is not the bridge's.
gboolean on_bridge_message(WebKitUserMessage* message, Sender sender, const WebviewSetup& setup);

}  // namespace runtime::gtk
