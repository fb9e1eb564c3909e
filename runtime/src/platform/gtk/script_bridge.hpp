#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/dispatcher.hpp"

namespace runtime::gtk {

// Name of the isolated world that holds the bridge's native half, and of its message handler.
inline constexpr const char* kBridgeWorld = "bridge";
inline constexpr const char* kBridgeHandler = "bridge";

// Installs the bridge on a content manager: the handler with reply in the isolated world, the
// relay in that world and the page-side script plus `page_scripts` in the page's world, all in the
// top frame only, at document start.
void install_bridge(WebKitUserContentManager* manager, const std::vector<std::string_view>& page_scripts);

// Hands one message from the relay to `dispatch` and sends its one answer back.
gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           const Sender& sender, const std::function<void(Request, Reply)>& dispatch);

}  // namespace runtime::gtk
