#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "runtime/platform.hpp"

namespace runtime::gtk {

// Name of the isolated world the native side uses to hand events to the page's document.
inline constexpr const char* kBridgeWorld = "bridge";

// Adds the page-side script and `page_scripts` to the page's world, top frame only, at document
// start. The page-side script sends through the function the web-process module gives that frame.
void install_bridge(WebKitUserContentManager* manager,
                    const std::vector<std::string_view>& page_scripts);

// Hands one request from the web-process module to the core's bridge and sends its one answer
// back. Returns FALSE for a user message that is not the bridge's.
gboolean on_bridge_message(WebKitUserMessage* message, Sender sender, const WebviewSetup& setup);

}  // namespace runtime::gtk
