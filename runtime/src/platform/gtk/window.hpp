// One native window with its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "features/browsing/gtk/page_conveniences.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/page_loads.hpp"
#include "runtime/platform.hpp"

namespace runtime::gtk {

class GtkPlatform;
class OutsideLinks;
class PageRecovery;
class PermissionPrompt;

class BrowserWindow {
public:
    BrowserWindow(GtkPlatform& platform, WebKitWebContext* context, const WindowEntry& entry,
                  const WindowIcon& icon, WebviewSetup setup);
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    [[nodiscard]] const std::string& label() const { return setup_.label; }
    [[nodiscard]] GtkWindow* window() const { return window_; }
    [[nodiscard]] WebKitWebView* web_view() const { return web_view_; }
    // The window's content column: bars packed at its start sit between the menu bar and the page.
    [[nodiscard]] GtkBox* layout() const { return GTK_BOX(layout_); }
    // The page's area: widgets added as overlays float over the web view.
    [[nodiscard]] GtkOverlay* overlay() const { return GTK_OVERLAY(overlay_); }
    // What the entry asked for that GTK keeps no flag of.
    [[nodiscard]] bool maximizable() const { return maximizable_; }
    [[nodiscard]] bool minimizable() const { return minimizable_; }
    [[nodiscard]] bool always_on_top() const { return always_on_top_; }

    // Puts `bar` above the web view, replacing any menu bar; null takes it away. `accelerators`
    // (may be null) holds the bar's shortcuts and joins the window with it.
    void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators);

private:
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message,
                               BrowserWindow* self);
    static void on_destroy(GtkWidget* widget, BrowserWindow* self);
    void detach();

    GtkPlatform& platform_;
    WebviewSetup setup_;
    bool maximizable_;
    bool minimizable_;
    bool always_on_top_;
    GObjectPtr<WebKitUserContentManager> content_;
    GtkWindow* window_ = nullptr;        // owned by GTK's list of toplevels
    WebKitWebView* web_view_ = nullptr;  // owned by the window
    GtkWidget* layout_ =
        nullptr;  // the window's child: menu bar (when asked for), bars, the page's area
    GtkWidget* overlay_ = nullptr;  // the page's area: the web view and what floats over it
    GtkWidget* menu_bar_ = nullptr;
    GObjectPtr<GtkAccelGroup> accelerators_;
    // The view's one "load-changed" subscriber; it keeps the address of the document the page's
    // scripts run in, which names the sender of the page's messages.
    std::unique_ptr<PageLoads> page_loads_;
    PageLoads::Subscription page_gone_;
    std::unique_ptr<OutsideLinks> outside_links_;
    std::unique_ptr<PageRecovery> recovery_;
    std::unique_ptr<PermissionPrompt> permissions_;
    std::unique_ptr<PageConveniences>
        conveniences_;  // find bar, browser keys, context menu, link status
};

}  // namespace runtime::gtk
