// Works around WebKitGTK 2.50: reloading content shown with webkit_web_view_load_alternate_html
// loads about:blank, not the address the content stands for (measured with the failure page's
// `location.reload()`). The window refuses such a reload and loads the address itself.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

inline bool is_reload(WebKitNavigationAction* action) {
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
}

}  // namespace runtime::gtk
