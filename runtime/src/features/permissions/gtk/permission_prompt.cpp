/*
 * Turns a page's permission requests into an answer from the store or a question on the bar, and
 * lets stored answers be reset. on_request settles what it can at once and queues the rest in
 * pending_, whose front is the question shown; on_response answers the front, stores the choice
 * and moves on through show_next. A committed load or destruction denies whatever still waits. The
 * dialog works from shown_, a snapshot of the store that the Reset buttons index into, so it is
 * rebuilt after each reset. Signal handlers get the object as a raw pointer, which is why the
 * destructor disconnects them.
 */
#include "features/permissions/gtk/permission_prompt.hpp"

#include <optional>

#include "runtime/url.hpp"

namespace runtime::gtk {
namespace {

// GTK's own response ids are negative, so these positive ones cannot be confused with them.
constexpr gint kAllow = 1;
constexpr gint kDeny = 2;

// The permission a request stands for; nothing for requests that are never put to the user.
std::optional<Permission> permission_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return Permission::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return Permission::Location;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Tested first: a display request has to be told apart before the audio and video flags
        // are read, or it would end as one of the camera or microphone kinds below.
        if (webkit_user_media_permission_is_for_display_device(media) != FALSE)
            return Permission::Screen;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
        const bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
        if (audio && video)
            return Permission::CameraAndMicrophone;
        // Both flags together were handled above, so video here means camera alone and whatever is
        // left counts as microphone.
        return video ? Permission::Camera : Permission::Microphone;
    }
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
        return Permission::ProtectedMedia;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        return Permission::PointerLock;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return Permission::Clipboard;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
        return Permission::StorageAccess;
    // Device information requests end here too; on_request recognises them itself before it denies
    // the rest.
    return std::nullopt;
}

}  // namespace

PermissionPrompt::PermissionPrompt(WebKitWebView* view, PageLoads& loads, GtkWindow* window,
                                   GtkBox* layout, SitePermissions& store)
    : view_(view), window_(window), store_(store) {
    bar_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
    label_ = gtk_label_new(nullptr);
    gtk_widget_set_name(label_, "permission-question");
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0.0F);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "_Allow", kAllow);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "_Deny", kDeny);
    gtk_widget_set_no_show_all(bar_, TRUE);  // hidden until there is a question
    // A show_all on the window skips the bar and everything in it, so the label is made visible by
    // itself.
    gtk_widget_show(label_);
    gtk_box_pack_start(layout, bar_, FALSE, FALSE, 0);
    g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_request), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(on_show_notification), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
    // After the page: a page that takes the key keeps it.
    g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_key), this);
    // g_simple_action_new returns a reference that belongs to the caller, so it is adopted. The
    // context menu item is built from this action.
    open_action_ =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("site-permissions", nullptr));
    g_signal_connect(open_action_.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, PermissionPrompt* self) {
                         self->show_site_permissions();
                     }),
                     this);
    loads_ = loads.listen(
        [this](WebKitLoadEvent event, const std::string& /*uri*/) { on_load_step(event); });
}

// Signals are cut before deny_all, so no new request or response can reach the queue while it is
// emptied. The action goes first because a menu may still hold a reference to it and activate it
// later. The bar is only disconnected here, since the layout owns it.
PermissionPrompt::~PermissionPrompt() {
    g_signal_handlers_disconnect_by_data(open_action_.get(), this);
    if (dialog_ != nullptr) {
        // The weak pointer is an address inside this object. It is taken back while the dialog
        // still exists; otherwise GObject would write null there when the dialog is finalised,
        // possibly after this object is gone.
        g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
        gtk_widget_destroy(dialog_);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(bar_, this);
    deny_all();
}

// Gives an empty string when the view has no address yet, or when the address does not parse or
// has no authority, as with about:blank.
std::string PermissionPrompt::page_origin() const {
    // Apart from storage access, the engine names no requesting frame: the request is the
    // page's, whose address the engine knows. Frames of other sites get camera, microphone and
    // location only when the page delegates them, which the engine checks before asking.
    const char* uri = webkit_web_view_get_uri(view_);
    const auto url = parse_url(uri != nullptr ? uri : "");
    return url && url->has_authority() ? url->origin() : std::string();
}

gboolean PermissionPrompt::on_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request,
                                      PermissionPrompt* self) {
    // Read once, when the request arrives, and kept with the queued entry, so the answer is stored
    // under the page that asked.
    const std::string top = self->page_origin();
    const auto permission = permission_of(request);
    if (!permission) {
        // This kind is settled without a question: a stored Allow for any one of the three media
        // permissions is enough, and both Deny and "not answered yet" lead to a refusal.
        if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
            // Device names follow what the user allowed for camera or microphone.
            const auto allowed = [&](Permission media) {
                return decide_permission(self->store_, top, top, media) == PermissionAnswer::Allow;
            };
            allowed(Permission::Camera) || allowed(Permission::Microphone) ||
                    allowed(Permission::CameraAndMicrophone)
                ? webkit_permission_request_allow(request)
                : webkit_permission_request_deny(request);
            return TRUE;
        }
        webkit_permission_request_deny(request);
        return TRUE;
    }
    std::string requesting = top;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        // The embedded site asks for its own data: the question is about that site.
        const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
            WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
        // This is a domain, not an origin like `top`, so for storage access the two halves of the
        // stored key differ in form. A null domain becomes an empty string.
        requesting = domain != nullptr ? domain : "";
    }
    switch (decide_permission(self->store_, requesting, top, *permission)) {
        case PermissionAnswer::Allow:
            webkit_permission_request_allow(request);
            return TRUE;
        case PermissionAnswer::Deny:
            webkit_permission_request_deny(request);
            return TRUE;
        case PermissionAnswer::Ask:
            break;
    }
    // The question on the bar counts too: with eight entries queued, a ninth request is denied at
    // once. Nothing is stored for it, so the page may ask again later.
    if (self->pending_.size() >= kMaxPending) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The request outlives this handler because the queue holds a reference. Returning TRUE
    // without a decision tells the engine that the answer comes later.
    self->pending_.push_back(
        {GObjectPtr<WebKitPermissionRequest>::share(request), *permission, requesting, top});
    // A size of one means the bar was free. Otherwise the current question stays up and
    // on_response reaches this entry in its turn.
    if (self->pending_.size() == 1)
        self->show_next();
    return TRUE;
}

void PermissionPrompt::show_next() {
    if (pending_.empty()) {
        gtk_widget_hide(bar_);
        return;
    }
    const Pending& next = pending_.front();
    // The origins are the page's text: a plain label, never markup.
    const std::string text = permission_question(next.requesting, next.top, next.permission);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    // show_all does nothing on a widget marked no-show-all, so the mark is lifted for this call
    // and set again, which keeps a later show_all on the window from revealing a hidden bar.
    gtk_widget_set_no_show_all(bar_, FALSE);
    gtk_widget_show_all(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
}

void PermissionPrompt::on_response(GtkInfoBar* /*bar*/, gint response, PermissionPrompt* self) {
    if (self->pending_.empty())
        return;
    // Moved out and popped before anything is answered, so the sweep below cannot meet the same
    // request again and compares against values that do not live in the queue.
    Pending answered = std::move(self->pending_.front());
    self->pending_.pop_front();
    const bool allowed = response == kAllow;
    // Any other response id denies this request, and its twins below, without storing an answer,
    // so the question can come up again.
    if (response == kAllow || response == kDeny) {
        self->store_.remember(answered.requesting, answered.top, answered.permission, allowed);
        (void)self->store_.save();
    }
    allowed ? webkit_permission_request_allow(answered.request.get())
            : webkit_permission_request_deny(answered.request.get());
    // Requests of the same kind that waited behind this one get the same answer.
    std::erase_if(self->pending_, [&](Pending& other) {
        // All three parts of the key must match. With camera for A, location for A and camera for
        // A queued, Allow on the first also allows the third, and location is the next question.
        if (other.permission != answered.permission || other.requesting != answered.requesting ||
            other.top != answered.top)
            return false;
        allowed ? webkit_permission_request_allow(other.request.get())
                : webkit_permission_request_deny(other.request.get());
        return true;
    });
    self->show_next();
}

// Denies without storing anything, so these refusals do not bind later requests. The bar is left
// as it is: on_load_step refreshes it afterwards, and the destructor has no need to.
void PermissionPrompt::deny_all() {
    for (auto& pending : pending_)
        webkit_permission_request_deny(pending.request.get());
    pending_.clear();
}

void PermissionPrompt::on_load_step(WebKitLoadEvent event) {
    // Until the commit the old page is still in place and its question can still be answered;
    // earlier load steps are therefore ignored.
    if (event != WEBKIT_LOAD_COMMITTED || pending_.empty())
        return;
    // The page that asked is gone: so is its question.
    deny_all();
    // The queue is empty now, so this hides the bar.
    show_next();
}

gboolean PermissionPrompt::on_show_notification(WebKitWebView* /*view*/,
                                                WebKitNotification* notification,
                                                PermissionPrompt* self) {
    // The engine shows it on the desktop; a click on it brings this window forward (the handler
    // goes with the window).
    g_signal_connect_object(
        notification, "clicked",
        G_CALLBACK(+[](WebKitNotification*, GtkWindow* window) { gtk_window_present(window); }),
        self->window_, static_cast<GConnectFlags>(0));
    // FALSE leaves the notification unhandled here, so the engine's default handler goes on to
    // show it.
    return FALSE;
}

gboolean PermissionPrompt::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                                           GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/,
                                           PermissionPrompt* self) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(self->open_action_.get()),
                                                        "Site Permissions\u2026", nullptr));
    // FALSE lets the engine show its menu with the added entry; TRUE would suppress the menu.
    return FALSE;
}

gboolean PermissionPrompt::on_key(GtkWidget* /*view*/, GdkEventKey* event, PermissionPrompt* self) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK || gdk_keyval_to_lower(event->keyval) != GDK_KEY_i)
        return FALSE;
    self->show_site_permissions();
    return TRUE;
}

void PermissionPrompt::show_site_permissions() {
    if (dialog_ == nullptr) {
        dialog_ =
            gtk_dialog_new_with_buttons("Site Permissions", window_, GTK_DIALOG_DESTROY_WITH_PARENT,
                                        "_Close", GTK_RESPONSE_CLOSE, nullptr);
        // Closing the dialog, or destroying its parent window, sets dialog_ back to null, and the
        // next call builds a new one. rows_ is not reset, so it may be used only while dialog_ is
        // set.
        g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
        gtk_window_set_default_size(GTK_WINDOW(dialog_), 460, -1);
        g_signal_connect(dialog_, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        rows_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(rows_), 12);
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog_))), rows_);
    }
    // Fixed when the dialog is opened or called up again: if the page moves to another site
    // meanwhile, the list and its Reset buttons keep to the earlier one.
    dialog_site_ = page_origin();
    fill_site_permissions();
    gtk_widget_show_all(dialog_);
    gtk_window_present(GTK_WINDOW(dialog_));
}

void PermissionPrompt::fill_site_permissions() {
    if (dialog_ == nullptr)
        return;
    gtk_container_foreach(
        GTK_CONTAINER(rows_), [](GtkWidget* row, gpointer) { gtk_widget_destroy(row); }, nullptr);
    // Row i shows shown_[i], and its button carries i. The old rows are destroyed above, so no
    // button is left with an index into the previous list.
    shown_ = store_.answers_for(dialog_site_);
    const std::string heading = shown_.empty() ? "No answers are kept for " + dialog_site_ + "."
                                               : "Answers kept for " + dialog_site_ + ":";
    GtkWidget* title = gtk_label_new(heading.c_str());  // the page's text: never markup
    gtk_label_set_xalign(GTK_LABEL(title), 0.0F);
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    gtk_box_pack_start(GTK_BOX(rows_), title, FALSE, FALSE, 0);
    GtkWidget* first_reset = nullptr;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const auto& entry = shown_[i];
        std::string text = entry.requesting + " may " + (entry.allowed ? "" : "not ") +
                           std::string(permission_phrase(entry.permission));
        // For an embedded site the sentence is about its own data inside this page, for example
        // "embed.example may not use its cookies and data here".
        if (entry.requesting != entry.top && entry.permission == Permission::StorageAccess)
            text = entry.requesting + " may " + (entry.allowed ? "" : "not ") +
                   "use its cookies and data here";
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_widget_set_name(label, "site-permission");
        gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
        GtkWidget* reset = gtk_button_new_with_mnemonic("_Reset");
        gtk_widget_set_tooltip_text(reset, "Forget this answer: the site asks again next time");
        // The index itself is stored in the pointer, with nothing allocated. Index 0 becomes a
        // null pointer, which on_reset reads back as 0.
        g_object_set_data(G_OBJECT(reset), "entry", GSIZE_TO_POINTER(i));
        g_signal_connect(reset, "clicked", G_CALLBACK(on_reset), this);
        gtk_box_pack_end(GTK_BOX(row), reset, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(rows_), row, FALSE, FALSE, 0);
        if (first_reset == nullptr)
            first_reset = reset;
    }
    gtk_widget_show_all(rows_);
    // A rebuild destroys the button that was just clicked, so focus is put on the first remaining
    // one and the keyboard stays usable in the list.
    if (first_reset != nullptr)
        gtk_widget_grab_focus(first_reset);
}

void PermissionPrompt::on_reset(GtkButton* button, PermissionPrompt* self) {
    const std::size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "entry"));
    if (index >= self->shown_.size())
        return;
    // A copy, because fill_site_permissions replaces shown_ at the end of this handler.
    const auto entry = self->shown_[index];
    self->store_.forget(entry.requesting, entry.top, entry.permission);
    (void)self->store_.save();
    // The list is made again; GTK holds the clicked button until its signal is over.
    self->fill_site_permissions();
}

void tell_engine_notification_answers(WebKitWebContext* context, const SitePermissions& store) {
    GList* allowed = nullptr;
    GList* denied = nullptr;
    for (const auto& entry : store.answers()) {
        // The engine takes one origin per notification answer, so only entries where the page
        // asked for itself can be passed on.
        if (entry.permission != Permission::Notifications || entry.requesting != entry.top)
            continue;
        WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(entry.top.c_str());
        if (origin == nullptr)
            continue;
        if (entry.allowed)
            allowed = g_list_prepend(allowed, origin);
        else
            denied = g_list_prepend(denied, origin);
    }
    // The call takes no ownership: the lists and the origin references in them are released here
    // afterwards. A list without entries is simply null.
    webkit_web_context_initialize_notification_permissions(context, allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace runtime::gtk
