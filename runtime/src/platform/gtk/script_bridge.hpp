#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "runtime/platform.hpp"

namespace runtime::gtk {

// Name of the isolated world that holds the bridge's native half, and of its message handler.
inline constexpr const char* kBridgeWorld = "bridge";
inline constexpr const char* kBridgeHandler = "bridge";

// Installs the bridge on a content manager: the handler with reply in the isolated world, the
// relay in that world and the page-side script plus `page_scripts` in the page's world, all in the
// top frame only, at document start.
void install_bridge(WebKitUserContentManager* manager, const std::vector<std::string_view>& page_scripts);

// Hands one message from the relay to the core's bridge and sends its one answer back.
gboolean on_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply, Sender sender,
                           const WebviewSetup& setup);

}  // namespace runtime::gtk
