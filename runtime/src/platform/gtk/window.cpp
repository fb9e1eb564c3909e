/*
 * Builds one top-level GTK window around a web view, connects the page's features to it and takes
 * it all apart again. The constructor applies the entry's settings, sets up load tracking, starts
 * the first page and finishes the window while that loads. Page messages then arrive in
 * on_message, which pairs them with the address page_loads_ reports. Teardown begins either in the
 * destructor or in GTK's destroy signal; both go through detach, which therefore has to stand
 * running twice.
 */
#include "platform/gtk/window.hpp"

#include "features/browsing/gtk/outside_links.hpp"
#include "features/permissions/gtk/permission_prompt.hpp"
#include "features/profile/gtk/storage_settle.hpp"
#include "features/recovery/gtk/page_recovery.hpp"
#include "platform/gtk/bridge_ui_process.hpp"
#include "platform/gtk/page_scripts.hpp"
#include "platform/gtk/platform.hpp"
#include "runtime/url.hpp"

namespace runtime::gtk {
namespace {

void apply_geometry(GtkWindow* window, const WindowEntry& entry) {
    gtk_window_set_default_size(window, static_cast<gint>(entry.width),
                                static_cast<gint>(entry.height));

    GdkGeometry limits{};
    int hints = 0;
    // One hint flag covers width and height together, so a limit given for one side needs a
    // harmless value for the other: a minimum width of 400 alone becomes 400 by 0.
    if (entry.min_width || entry.min_height) {
        limits.min_width = static_cast<gint>(entry.min_width.value_or(0));
        limits.min_height = static_cast<gint>(entry.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (entry.max_width || entry.max_height) {
        // Zero would not mean "no limit" here, so the open side gets G_MAXSHORT: a maximum width
        // of 800 alone becomes 800 by 32767.
        limits.max_width = static_cast<gint>(entry.max_width.value_or(G_MAXSHORT));
        limits.max_height = static_cast<gint>(entry.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0)
        gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));

    // A position needs both coordinates; one alone is ignored.
    if (entry.x && entry.y)
        gtk_window_move(window, static_cast<gint>(*entry.x), static_cast<gint>(*entry.y));
    if (entry.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

void apply_behaviour(GtkWindow* window, const WindowEntry& entry) {
    gtk_window_set_title(window, entry.title.c_str());
    gtk_window_set_resizable(window, entry.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, entry.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, entry.closable ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_keep_above(window, entry.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window, entry.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, entry.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, entry.focus ? TRUE : FALSE);
    // The window is not on screen yet: GTK remembers these states and asks the window manager for
    // them when it is shown.
    if (entry.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (entry.maximized)
        gtk_window_maximize(window);
    if (entry.fullscreen)
        gtk_window_fullscreen(window);
}

void apply_icon(GtkWindow* window, const WindowIcon& icon) {
    // An icon whose bytes do not match its size is skipped: 16 by 16 needs exactly 1024. Starting
    // from size_t keeps the product from wrapping in 32 bits, and the width test stops a
    // zero-width raster, whose 0 bytes would match.
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4U || icon.width == 0)
        return;
    // The raster is program data: the pixbuf borrows it.
    const GBytesPtr bytes{g_bytes_new_static(icon.rgba.data(), icon.rgba.size())};
    // Rows are packed without padding, so the stride is four bytes a pixel: 64 for a width of 16.
    const auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4U)));
    gtk_window_set_icon(window, pixbuf.get());
}

void apply_settings(WebKitWebView* view, const WindowEntry& entry) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, entry.javascript_disabled ? FALSE : TRUE);
    if (entry.user_agent)
        webkit_settings_set_user_agent(settings, entry.user_agent->c_str());
    if (entry.background_throttling == false) {
        webkit_settings_set_enable_page_cache(settings, FALSE);
    }
}

}  // namespace

BrowserWindow::BrowserWindow(GtkPlatform& platform, WebKitWebContext* context,
                             const WindowEntry& entry, const WindowIcon& icon, WebviewSetup setup)
    : platform_(platform),
      setup_(std::move(setup)),
      maximizable_(entry.maximizable),
      minimizable_(entry.minimizable),
      always_on_top_(entry.always_on_top),
      content_(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
    // Registered before the view exists, so that the first document already gets the scripts.
    install_page_scripts(content_.get(), setup_.page_scripts);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_geometry(window_, entry);
    apply_behaviour(window_, entry);
    apply_icon(window_, icon);

    // Both properties can be set only at construction. The new view is floating until overlay_
    // takes it below; web_view_ itself holds no reference, which is why on_destroy has to clear
    // it.
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content_.get(), nullptr));
    apply_settings(web_view_, entry);
    // Made before the listener, the recovery and the permission prompt, which all use it.
    page_loads_ = std::make_unique<PageLoads>(web_view_);
    // Commit is when the new document replaces the old one; a navigation that has merely started
    // reports nothing. The first page's commit is reported too, although no page came before it.
    page_gone_ = page_loads_->listen([this](WebKitLoadEvent event, const std::string& /*uri*/) {
        if (event == WEBKIT_LOAD_COMMITTED)
            platform_.page_gone(setup_.label);  // whatever the old document held goes with it
    });
    g_signal_connect(web_view_, "user-message-received", G_CALLBACK(on_message), this);
    layout_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(web_view_));
    // The page takes the height that is left, and being packed from the end it stays below bars
    // packed at the start.
    gtk_box_pack_end(GTK_BOX(layout_), overlay_, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), layout_);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // Before the recovery's navigation rule: another program's address never reaches it.
    outside_links_ = std::make_unique<OutsideLinks>(web_view_, setup_.start_url,
                                                    setup_.local_scheme, setup_.open_outside);
    recovery_ = std::make_unique<PageRecovery>(
        web_view_, *page_loads_, platform.app().config.product_name.value_or(entry.title),
        encode_icon_png(icon), setup_.local_scheme);

    // The engine starts its web process and the page now; what follows is the window's own
    // set-up, done while that process starts, and nothing in it is asked before the page loads.
    webkit_web_view_load_uri(web_view_, setup_.start_url.c_str());

    settle_storage_before_close(window_, web_view_);
    permissions_ = std::make_unique<PermissionPrompt>(
        web_view_, *page_loads_, window_, GTK_BOX(layout_), platform.site_permissions());
    conveniences_ =
        std::make_unique<PageConveniences>(web_view_, GTK_BOX(layout_), GTK_OVERLAY(overlay_));

    if (entry.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (entry.focus)
            gtk_window_present(window_);
    } else {
        // Only the window itself stays hidden. Its contents are marked visible now, so showing the
        // window later is enough.
        gtk_widget_show(layout_);
        gtk_widget_show(overlay_);
        gtk_widget_show(GTK_WIDGET(web_view_));
    }
}

// Replaces the bar and its shortcuts together; a null bar just removes the old one. The bar passed
// in must not be the current one, which is destroyed before the new one is stored.
void BrowserWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators) {
    if (window_ == nullptr)
        return;
    if (menu_bar_ != nullptr)
        gtk_widget_destroy(menu_bar_);
    // The window must let go of the old group while accelerators_ still names it, or the old
    // shortcuts would go on working.
    if (accelerators_)
        gtk_window_remove_accel_group(window_, accelerators_.get());
    menu_bar_ = bar;
    accelerators_ = GObjectPtr<GtkAccelGroup>::share(accelerators);
    if (accelerators_)
        gtk_window_add_accel_group(window_, accelerators_.get());
    if (menu_bar_ == nullptr)
        return;
    gtk_box_pack_start(GTK_BOX(layout_), menu_bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(layout_), menu_bar_, 0);  // above any bar the window shows
    gtk_widget_show_all(menu_bar_);
}

// Detaching first disconnects on_destroy, so destroying the widget does not call back into an
// object being destructed. If GTK destroyed the window earlier, window_ is already null and
// nothing is destroyed twice.
BrowserWindow::~BrowserWindow() {
    detach();
    if (window_ != nullptr)
        gtk_widget_destroy(GTK_WIDGET(window_));
}

// The helpers go first, while the view they were given and page_loads_ still exist. A second call
// finds empty pointers and no handlers left to disconnect.
void BrowserWindow::detach() {
    outside_links_.reset();
    recovery_.reset();
    permissions_.reset();
    // From here on, engine callbacks for this window find nothing to call.
    if (content_)
        g_signal_handlers_disconnect_by_data(content_.get(), this);
    if (web_view_ != nullptr)
        g_signal_handlers_disconnect_by_data(web_view_, this);
    if (window_ != nullptr)
        g_signal_handlers_disconnect_by_data(window_, this);
    // The listener ends before the object it was registered with.
    page_gone_ = {};
    page_loads_.reset();
}

// The sender's address is the committed one, not anything the message says. page_loads_ is valid
// here because detach disconnects this handler before releasing it.
gboolean BrowserWindow::on_message(WebKitWebView* /*view*/, WebKitUserMessage* message,
                                   BrowserWindow* self) {
    return on_bridge_message(
        message, Sender{self->page_loads_->committed_uri(), self->setup_.label, self->setup_.label},
        self->setup_);
}

// Runs when GTK destroys the window without the destructor having asked for it. The widgets die
// with the window, so every raw pointer is cleared and later calls such as set_menu_bar return
// early.
void BrowserWindow::on_destroy(GtkWidget* /*widget*/, BrowserWindow* self) {
    self->detach();
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    self->layout_ = nullptr;
    self->overlay_ = nullptr;
    self->menu_bar_ = nullptr;
    self->accelerators_ = {};
    self->platform_.page_gone(self->setup_.label);
    // Kept last: nothing touches self afterwards, so the platform may delete it during this call.
    self->platform_.window_destroyed(self);
}

}  // namespace runtime::gtk
