// The find-in-page bar: a GTK search bar at the top of the page's column, backed by the engine's
// find controller. Enter and Shift+Enter step through the matches, Escape closes the bar.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

class FindBar {
public:
    FindBar(WebKitWebView* view, GtkBox* column);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // Shows the bar with its text selected and the keyboard in the entry.
    void open();
    void close();
    [[nodiscard]] GtkWidget* widget() const { return bar_.get(); }

private:
    void search(bool backwards);
    void show_count(guint matches);
    static void on_changed(GtkSearchEntry* entry, FindBar* self);
    static void on_activate(GtkEntry* entry, FindBar* self);
    static gboolean on_entry_key(GtkWidget* entry, GdkEventKey* event, FindBar* self);
    static void on_step(GtkButton* button, FindBar* self);
    static void on_revealed(GObject* bar, GParamSpec* property, FindBar* self);
    static void on_failed(WebKitFindController* finder, FindBar* self);
    static void on_counted(WebKitFindController* finder, guint matches, FindBar* self);

    GObjectPtr<WebKitWebView> view_;
    GObjectPtr<WebKitFindController> finder_;
    GObjectPtr<GtkWidget> bar_;
    // The bar's children, kept alive as long as this object so it can always disconnect from them.
    GObjectPtr<GtkWidget> entry_;
    GObjectPtr<GtkWidget> count_;
    GObjectPtr<GtkWidget> previous_;
    GObjectPtr<GtkWidget> next_;
};

}  // namespace runtime::gtk
