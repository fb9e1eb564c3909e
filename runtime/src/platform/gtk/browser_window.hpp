// One native window with its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/glib_handles.hpp"
#include "runtime/platform.hpp"

namespace runtime::gtk {

class GtkPlatform;

class BrowserWindow {
public:
    BrowserWindow(GtkPlatform& platform, WebKitWebContext* context, const WindowEntry& entry, const WindowIcon& icon,
                  WebviewSetup setup);
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    [[nodiscard]] const std::string& label() const { return setup_.label; }
    [[nodiscard]] GtkWindow* window() const { return window_; }
    [[nodiscard]] WebKitWebView* web_view() const { return web_view_; }

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                               BrowserWindow* self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, BrowserWindow* self);
    static void on_destroy(GtkWidget* widget, BrowserWindow* self);
    void detach();

    GtkPlatform& platform_;
    WebviewSetup setup_;
    GObjectPtr<WebKitUserContentManager> content_;
    GtkWindow* window_ = nullptr;     // owned by GTK's list of toplevels
    WebKitWebView* web_view_ = nullptr;  // owned by the window
    // The address of the document the page's scripts run in: taken when a load commits, so a
    // navigation that has only started cannot lend its address to the page still showing.
    std::string committed_uri_;
};

}  // namespace runtime::gtk
