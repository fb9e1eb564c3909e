// The browser keys and mouse buttons of a window's page: reload, find, print, back and forward.
// The page sees every key first and only keys it leaves unhandled act here, save those the engine
// never hands back (engine_keeps_arrow_keys.hpp), which act first when there is history to go to.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "features/browsing/gtk/find_bar.hpp"
#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

class PageShortcuts {
public:
    // `find_bar` outlives this object.
    PageShortcuts(WebKitWebView* view, FindBar& find_bar);
    ~PageShortcuts();
    PageShortcuts(const PageShortcuts&) = delete;
    PageShortcuts& operator=(const PageShortcuts&) = delete;

private:
    static gboolean on_key(GtkWidget* widget, GdkEventKey* event, PageShortcuts* self);
    static gboolean on_key_kept_by_engine(GtkWidget* widget, GdkEventKey* event,
                                          PageShortcuts* self);
    static gboolean on_button(GtkWidget* widget, GdkEventButton* event, PageShortcuts* self);

    GObjectPtr<WebKitWebView> view_;
    FindBar& find_bar_;
};

}  // namespace runtime::gtk
