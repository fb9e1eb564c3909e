// Site permission requests of a window's page: the user is asked through a bar above the page
// (Allow / Deny, reachable with Alt+A / Alt+D) that names the origin that asked; answers are kept
// per (origin that asked, top-level origin) in the profile's one store, which every window
// shares. Desktop notifications the page shows bring the window forward when clicked.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "platform/gtk/handles.hpp"
#include "runtime/site_permissions.hpp"

namespace runtime::gtk {

class PermissionPrompt {
public:
    // `store` is the process's store of answers, shared by every window. Lives no longer than
    // `view` or `store`.
    PermissionPrompt(WebKitWebView* view, GtkWindow* window, GtkBox* layout,
                     SitePermissions& store);
    ~PermissionPrompt();
    PermissionPrompt(const PermissionPrompt&) = delete;
    PermissionPrompt& operator=(const PermissionPrompt&) = delete;

    static constexpr std::size_t kMaxPending = 8;

private:
    struct Pending {
        GObjectPtr<WebKitPermissionRequest> request;
        Permission permission;
        std::string requesting;  // the origin (or site) that asked
        std::string top;         // the page's origin
    };

    static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               PermissionPrompt* self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, PermissionPrompt* self);
    static gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                                         PermissionPrompt* self);
    static void on_response(GtkInfoBar* bar, gint response, PermissionPrompt* self);

    void show_next();
    void deny_all();
    [[nodiscard]] std::string page_origin() const;

    WebKitWebView* view_;
    GtkWindow* window_;
    GtkWidget* bar_ = nullptr;    // owned by the layout
    GtkWidget* label_ = nullptr;  // owned by the bar
    SitePermissions& store_;
    std::deque<Pending> pending_;  // the first one is on the bar
};

// Gives the engine the stored answers about notifications, so a page reads them at once
// (`Notification.permission`) after a restart. Call when the context is made.
void tell_engine_notification_answers(WebKitWebContext* context, const SitePermissions& store);

}  // namespace runtime::gtk
