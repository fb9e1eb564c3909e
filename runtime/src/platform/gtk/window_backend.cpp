/*
 * Reads window, monitor and pointer state straight from GTK and GDK on each call, caches nothing,
 * and turns logical pixels into device pixels through the helpers at the top. An unknown window
 * label is an error, while a monitor that cannot be determined is a successful empty result. The
 * one change made here, maximizing, is a request to the window manager.
 */
#include "platform/gtk/window_backend.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/platform.hpp"
#include "platform/gtk/system_theme.hpp"
#include "platform/gtk/window.hpp"

namespace runtime::gtk {
namespace {

// GDK works in logical pixels; pages get device pixels.
PhysicalPosition physical(int x, int y, int scale) {
    // Negative coordinates are kept, since a monitor or window can lie left of or above the
    // origin: (-100, 20) at scale 2 is (-200, 40).
    return {x * scale, y * scale};
}
PhysicalSize physical_size(int width, int height, int scale) {
    // Clamped before the cast, because a negative width would wrap: -1 would turn into 4294967295.
    return {static_cast<std::uint32_t>(std::max(width, 0) * scale),
            static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}
PhysicalRect physical_rect(const GdkRectangle& rect, int scale) {
    return {physical(rect.x, rect.y, scale), physical_size(rect.width, rect.height, scale)};
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
    GdkRectangle bounds{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &bounds);
    gdk_monitor_get_workarea(monitor, &work_area);
    // Each monitor is converted with its own factor: one at logical x 1920 with factor 2 reports x
    // 3840.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    MonitorInfo info;
    // GDK may not know the model; the name then keeps its default.
    if (const char* model = gdk_monitor_get_model(monitor); model != nullptr)
        info.name = model;
    info.bounds = physical_rect(bounds, scale);
    info.work_area = physical_rect(work_area, scale);
    info.scale_factor = scale;
    return info;
}

Error window_missing(std::string_view label) {
    return Error{"window " + std::string(label) + " not found"};
}

}  // namespace

Result<std::vector<std::string>> GtkWindowBackend::window_labels() const {
    std::vector<std::string> labels;
    for (const BrowserWindow* window : platform_.windows_in_order())
        labels.push_back(window->label());
    return labels;
}

Result<WindowState> GtkWindowBackend::window_state(std::string_view label) const {
    const BrowserWindow* browser = platform_.find(label);
    if (browser == nullptr)
        return window_missing(label);
    GtkWindow* window = browser->window();
    GtkWidget* widget = GTK_WIDGET(window);
    const int scale = gtk_widget_get_scale_factor(widget);

    WindowState state;
    const char* title = gtk_window_get_title(window);
    // GTK returns null for a window without a title, which std::string must not be given.
    state.title = title != nullptr ? title : "";
    state.scale_factor = scale;
    state.theme = system_theme();
    state.inner.size = physical_size(gtk_widget_get_allocated_width(widget),
                                     gtk_widget_get_allocated_height(widget), scale);
    // Provisional: replaced by the real frame below once the window has a surface.
    state.outer.size = state.inner.size;
    GdkWindowState flags{};
    // A window that has not been realized has no surface. Its positions then keep their defaults,
    // and the empty flags make it report neither minimized nor fullscreen.
    if (GdkWindow* surface = gtk_widget_get_window(widget); surface != nullptr) {
        int x = 0;
        int y = 0;
        // The origin is that of the contents in root coordinates, whereas the frame extents
        // include the window manager's title bar and borders. Inner and outer positions can
        // therefore differ.
        gdk_window_get_origin(surface, &x, &y);
        state.inner.position = physical(x, y, scale);
        GdkRectangle frame{};
        gdk_window_get_frame_extents(surface, &frame);
        state.outer = physical_rect(frame, scale);
        flags = gdk_window_get_state(surface);
    }
    state.focused = gtk_window_is_active(window) != FALSE;
    state.visible = gtk_widget_get_visible(widget) != FALSE;
    state.enabled = gtk_widget_get_sensitive(widget) != FALSE;
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = gtk_window_is_maximized(window) != FALSE;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.decorated = gtk_window_get_decorated(window) != FALSE;
    state.resizable = gtk_window_get_resizable(window) != FALSE;
    // GTK has no getter for these two, so they repeat what the window's entry asked for.
    state.maximizable = browser->maximizable();
    state.minimizable = browser->minimizable();
    state.closable = gtk_window_get_deletable(window) != FALSE;
    // GTK cannot be asked whether keep-above was set, so the entry's wish counts as well as the
    // state reported by the window manager. A window created on top thus reports true whatever the
    // flag says.
    state.always_on_top = browser->always_on_top() || (flags & GDK_WINDOW_STATE_ABOVE) != 0;
    return state;
}

Result<std::vector<MonitorInfo>> GtkWindowBackend::monitors() const {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<MonitorInfo> out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    return out;
}

Result<std::optional<MonitorInfo>> GtkWindowBackend::primary_monitor() const {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    // Having no primary monitor is normal on some displays, Wayland among them, so it is not an
    // error.
    if (monitor == nullptr)
        return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>(monitor_info(monitor));
}

Result<std::optional<MonitorInfo>> GtkWindowBackend::current_monitor(std::string_view label) const {
    const BrowserWindow* browser = platform_.find(label);
    if (browser == nullptr)
        return window_missing(label);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(browser->window()));
    // Without a surface the window is not on any monitor yet; the empty result tells this apart
    // from an unknown label.
    if (surface == nullptr)
        return std::optional<MonitorInfo>{};
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
    if (monitor == nullptr)
        return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>(monitor_info(monitor));
}

Result<PhysicalPosition> GtkWindowBackend::cursor_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // A seat can lack a pointer, for example on a touch-only device.
    if (pointer == nullptr)
        return Error{"this display has no pointer"};
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The position is in root coordinates and belongs to no particular window, so the root
    // window's scale applies.
    return physical(x, y, gdk_window_get_scale_factor(gdk_get_default_root_window()));
}

Status GtkWindowBackend::set_maximized(std::string_view label, bool maximized) {
    const BrowserWindow* browser = platform_.find(label);
    if (browser == nullptr)
        return window_missing(label);
    // The window manager carries this out later and may refuse, so window_state called right
    // afterwards can still report the old value.
    if (maximized) {
        gtk_window_maximize(browser->window());
    } else {
        gtk_window_unmaximize(browser->window());
    }
    return ok_status();
}

}  // namespace runtime::gtk
