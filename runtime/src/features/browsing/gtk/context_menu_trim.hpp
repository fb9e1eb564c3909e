// The engine's context menu, less the items that have no place in a single-window client.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

// Trims every context menu the view shows from now on. Connects with the view as its only data.
void trim_context_menus(WebKitWebView* view);

}  // namespace runtime::gtk
