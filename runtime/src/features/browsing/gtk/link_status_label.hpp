// The small label at the page's bottom-left that shows the address of the link under the pointer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

class LinkStatusLabel {
public:
    LinkStatusLabel(WebKitWebView* view, GtkOverlay* overlay);
    ~LinkStatusLabel();
    LinkStatusLabel(const LinkStatusLabel&) = delete;
    LinkStatusLabel& operator=(const LinkStatusLabel&) = delete;

private:
    static void on_target(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers,
                          LinkStatusLabel* self);
    static gboolean on_leave(GtkWidget* widget, GdkEventCrossing* event, LinkStatusLabel* self);

    GObjectPtr<WebKitWebView> view_;
    GObjectPtr<GtkWidget> label_;
};

}  // namespace runtime::gtk
