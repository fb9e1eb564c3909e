#include "features/browsing/gtk/context_menu_trim.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace runtime::gtk {
namespace {

// Items that would open another window or the developer tools: this client has neither.
constexpr std::array kSingleWindowRemovals{
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

bool removed(WebKitContextMenuAction action) {
    return std::find(kSingleWindowRemovals.begin(), kSingleWindowRemovals.end(), action) !=
           kSingleWindowRemovals.end();
}

void trim(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> doomed;
    WebKitContextMenuItem* open_separator =
        nullptr;                        // the last separator kept, with nothing after it yet
    bool item_since_separator = false;  // a separator never leads the menu
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item))
            trim(submenu);
        if (removed(webkit_context_menu_item_get_stock_action(item))) {
            doomed.push_back(item);
        } else if (webkit_context_menu_item_is_separator(item) == FALSE) {
            item_since_separator = true;
            open_separator = nullptr;
        } else if (!item_since_separator) {
            doomed.push_back(item);  // leading, or right after another separator
        } else {
            item_since_separator = false;
            open_separator = item;
        }
    }
    if (open_separator != nullptr)
        doomed.push_back(open_separator);  // none trails
    for (WebKitContextMenuItem* item : doomed)
        webkit_context_menu_remove(menu, item);
}

gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
    trim(menu);
    return FALSE;  // show the trimmed menu
}

}  // namespace

void trim_context_menus(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), view);
}

}  // namespace runtime::gtk
