/*
 * Builds the find bar before the shortcuts, which hold a reference to it, then trims the view's
 * context menus.
 */
#include "features/browsing/gtk/page_conveniences.hpp"

#include "features/browsing/gtk/context_menu_trim.hpp"

namespace runtime::gtk {

PageConveniences::PageConveniences(WebKitWebView* view, GtkBox* column, GtkOverlay* overlay)
    : find_bar_(view, column), shortcuts_(view, find_bar_), link_status_(view, overlay) {
    trim_context_menus(view);
}

}  // namespace runtime::gtk
