// Works around WebKitGTK 2.50: reloading content shown with webkit_web_view_load_alternate_html
// loads about:blank, not the address the content stands for (measured with the failure page's
// `location.reload()`). The window refuses such a reload and loads the address itself.
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2). It can go once
// reloading alternate content loads the address passed as its unreachable URI; the "Try again"
// steps of Recovery.KilledPageProcessReloadsWithItsStorageAndThreeQuickKillsShowTheFailurePage show
// whether it is still needed.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

inline bool is_reload(WebKitNavigationAction* action) {
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
}

}  // namespace runtime::gtk
