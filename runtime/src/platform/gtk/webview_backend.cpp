/*
 * Answers queries about web views and acts on them by looking the label up among the platform's
 * windows on each call, so no widget pointer is held between calls. A label without a window and a
 * window whose view is already gone give the same error. Observers of vanished pages are stored
 * here and run in the order they registered.
 */
#include "platform/gtk/webview_backend.hpp"

#include <nlohmann/json.hpp>

#include "platform/gtk/bridge_ui_process.hpp"
#include "platform/gtk/platform.hpp"
#include "platform/gtk/window.hpp"

namespace runtime::gtk {
namespace {

Error webview_missing(std::string_view label) {
    return Error{"webview " + std::string(label) + " not found"};
}

}  // namespace

Result<std::vector<WebviewInfo>> GtkWebviewBackend::webviews() const {
    // One web view per window, labelled like its window.
    std::vector<WebviewInfo> out;
    for (const BrowserWindow* window : platform_.windows_in_order())
        out.push_back({window->label(), window->label()});
    return out;
}

Result<PhysicalRect> GtkWebviewBackend::webview_bounds(std::string_view label) const {
    const BrowserWindow* browser = platform_.find(label);
    if (browser == nullptr || browser->web_view() == nullptr)
        return webview_missing(label);
    GtkWidget* view = GTK_WIDGET(browser->web_view());
    const int scale = gtk_widget_get_scale_factor(view);
    // GTK stores nothing here when the translation fails, so the zeros are the fallback position.
    int x = 0;
    int y = 0;
    // The position is relative to the window, so a bar above the page shows up in y. With a scale
    // of 2, a view at (0, 30) sized 800 by 600 is reported at (0, 60) and 1600 by 1200.
    gtk_widget_translate_coordinates(view, GTK_WIDGET(browser->window()), 0, 0, &x, &y);
    return PhysicalRect{
        {x * scale, y * scale},
        {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(view) * scale),
         static_cast<std::uint32_t>(gtk_widget_get_allocated_height(view) * scale)}};
}

Status GtkWebviewBackend::toggle_devtools(std::string_view label) {
    const BrowserWindow* browser = platform_.find(label);
    if (browser == nullptr || browser->web_view() == nullptr)
        return webview_missing(label);
    WebKitWebView* view = browser->web_view();
    // With developer extras off, as apply_settings leaves a new view, the call succeeds without
    // doing anything.
    if (webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) == FALSE)
        return ok_status();
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector has a view of its own only while it is open, so this also holds after the user
    // closes it by hand.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
    return ok_status();
}

Status GtkWebviewBackend::deliver_event(std::string_view label, const std::string& message) {
    const BrowserWindow* browser = platform_.find(label);
    if (browser == nullptr || browser->web_view() == nullptr)
        return webview_missing(label);
    // The message is JSON text; as a JSON string it is also a valid script string literal.
    const std::string script =
        "document.dispatchEvent(new CustomEvent('__bridge:event', {detail: " +
        nlohmann::json(message).dump() + "}));";
    // No callback is passed, so the success returned below means the script was handed over, not
    // that it ran.
    webkit_web_view_evaluate_javascript(browser->web_view(), script.c_str(),
                                        static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
                                        nullptr, nullptr, nullptr);
    return ok_status();
}

void GtkWebviewBackend::on_page_gone(std::function<void(const std::string& webview_label)> gone) {
    observers_.push_back(std::move(gone));
}

void GtkWebviewBackend::page_gone(const std::string& label) const {
    // An observer must not register another one from inside this loop: growing the vector would
    // invalidate the iteration.
    for (const auto& observer : observers_)
        observer(label);
}

}  // namespace runtime::gtk
