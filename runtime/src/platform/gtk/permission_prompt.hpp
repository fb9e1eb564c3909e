// Site permission requests of a window's page: the page of the window's own origin is asked about
// through a bar above the page (Allow / Deny, reachable with Alt+A / Alt+D); answers are kept
// per origin in the profile; requests of any other origin are refused without asking. Desktop
// notifications the page shows bring the window forward when clicked.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <string>

#include "platform/gtk/handles.hpp"
#include "runtime/site_permissions.hpp"

namespace runtime::gtk {

class PermissionPrompt {
public:
    // `own_origin` is the origin of the window's start address; `store` is the profile's file of
    // answers (empty: nothing is remembered). Lives no longer than `view`.
    PermissionPrompt(WebKitWebView* view, GtkWindow* window, GtkBox* layout, std::string own_origin,
                     std::filesystem::path store);
    ~PermissionPrompt();
    PermissionPrompt(const PermissionPrompt&) = delete;
    PermissionPrompt& operator=(const PermissionPrompt&) = delete;

    static constexpr std::size_t kMaxPending = 8;

private:
    struct Pending {
        GObjectPtr<WebKitPermissionRequest> request;
        Permission permission;
        std::string origin;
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
    std::string own_origin_;
    SitePermissions store_;
    std::deque<Pending> pending_;  // the first one is on the bar
};

}  // namespace runtime::gtk
