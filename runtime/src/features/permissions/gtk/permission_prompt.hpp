// Site permission requests of a window's page: the user is asked through a bar above the page
// (Allow / Deny, reachable with Alt+A / Alt+D) that names the origin that asked; answers are kept
// per (origin that asked, top-level origin) in the profile's one store, which every window
// shares. "Site Permissions…" in the page's context menu (or Ctrl+I, when the page does not take
// it) lists the answers kept for the page's site and resets each one. Desktop notifications the
// page shows bring the window forward when clicked.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/page_loads.hpp"
#include "runtime/site_permissions.hpp"

namespace runtime::gtk {

class PermissionPrompt {
public:
    // `store` is the process's store of answers, shared by every window. Lives no longer than
    // `view`, `loads` (the view's) or `store`.
    PermissionPrompt(WebKitWebView* view, PageLoads& loads, GtkWindow* window, GtkBox* layout,
                     SitePermissions& store);
    ~PermissionPrompt();
    PermissionPrompt(const PermissionPrompt&) = delete;
    PermissionPrompt& operator=(const PermissionPrompt&) = delete;

    static constexpr std::size_t kMaxPending = 8;

    // The small dialog of the answers kept for the page's site.
    void show_site_permissions();

private:
    struct Pending {
        GObjectPtr<WebKitPermissionRequest> request;
        Permission permission;
        std::string requesting;  // the origin (or site) that asked
        std::string top;         // the page's origin
    };

    static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               PermissionPrompt* self);
    void on_load_step(WebKitLoadEvent event);
    static gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                                         PermissionPrompt* self);
    static void on_response(GtkInfoBar* bar, gint response, PermissionPrompt* self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, PermissionPrompt* self);
    static gboolean on_key(GtkWidget* view, GdkEventKey* event, PermissionPrompt* self);
    static void on_reset(GtkButton* button, PermissionPrompt* self);
    void fill_site_permissions();

    void show_next();
    void deny_all();
    [[nodiscard]] std::string page_origin() const;

    WebKitWebView* view_;
    GtkWindow* window_;
    GtkWidget* bar_ = nullptr;    // owned by the layout
    GtkWidget* label_ = nullptr;  // owned by the bar
    SitePermissions& store_;
    std::deque<Pending> pending_;  // the first one is on the bar
    GtkWidget* dialog_ = nullptr;  // the site permissions dialog while it is open
    GtkWidget* rows_ = nullptr;    // its list, owned by the dialog
    std::string dialog_site_;      // the top-level origin it shows
    std::vector<SitePermissions::Entry> shown_;
    GObjectPtr<GSimpleAction> open_action_;
    PageLoads::Subscription loads_;
};

// Gives the engine the stored answers about notifications, so a page reads them at once
// (`Notification.permission`) after a restart. Call when the context is made.
void tell_engine_notification_answers(WebKitWebContext* context, const SitePermissions& store);

}  // namespace runtime::gtk
