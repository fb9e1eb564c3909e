// What a browser gives a page's user without being asked: reload, find and history keys, the
// back and forward mouse buttons, a context menu fit for one window, the hovered link's address.
#pragma once

#include <webkit2/webkit2.h>

#include "features/browsing/gtk/find_bar.hpp"
#include "features/browsing/gtk/link_status_label.hpp"
#include "features/browsing/gtk/page_shortcuts.hpp"

namespace runtime::gtk {

class PageConveniences {
public:
    // `column` takes the find bar at its start; `overlay` floats the link's address over the page.
    PageConveniences(WebKitWebView* view, GtkBox* column, GtkOverlay* overlay);

private:
    FindBar find_bar_;
    PageShortcuts shortcuts_;
    LinkStatusLabel link_status_;
};

}  // namespace runtime::gtk
