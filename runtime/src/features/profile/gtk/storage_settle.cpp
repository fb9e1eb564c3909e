/*
 * Delays a window's destruction so that a script can first run in its page. The delete handler
 * hides the window and starts the script; the window is destroyed when the call finishes or after
 * one second, whichever comes first. Both paths meet in close_now(), and the pending call owns the
 * state they share.
 */
#include "features/profile/gtk/storage_settle.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/handles.hpp"

namespace embedded {
extern const std::string_view storage_settle_js;
}  // namespace embedded

namespace runtime::gtk {
namespace {

constexpr const char* kSettleWorld = "zemtora-close";
constexpr guint kMostWaitMs = 1000;
constexpr const char* kSettlingKey = "zemtora-storage-settling";

// Freed in on_settled() alone. The timeout holds a plain pointer to it.
struct Settling {
    GObjectPtr<GtkWidget> window;
    GObjectPtr<GCancellable> cancel;
    SourceId timeout;
    bool closed = false;
};

void close_now(Settling* settling) {
    if (settling->closed)
        return;
    // Set before the destroy. After a timeout the cancelled call still reaches on_settled(), whose
    // close_now() must then do nothing.
    settling->closed = true;
    settling->timeout.reset();
    gtk_widget_destroy(settling->window.get());
}

void on_settled(GObject* view, GAsyncResult* result, gpointer data) {
    // The call owned the state; the timeout, when it fired, only borrowed it.
    const std::unique_ptr<Settling> settling(static_cast<Settling*>(data));
    GError* error = nullptr;
    const auto value =
        GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error));
    const GErrorPtr ignored(error);  // a page that cannot answer still closes
    close_now(settling.get());
}

gboolean on_timeout(gpointer data) {
    auto* settling = static_cast<Settling*>(data);
    settling->timeout.ended();
    // Cancelling does not replace the completion callback: on_settled() still runs and frees the
    // state, so nothing is deleted here.
    g_cancellable_cancel(settling->cancel.get());
    close_now(settling);
    return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget* window, GdkEvent* /*event*/, WebKitWebView* view) {
    // The window still exists while hidden, so another delete-event could start a second script
    // and timeout for it.
    if (g_object_get_data(G_OBJECT(window), kSettlingKey) != nullptr)
        return TRUE;  // already on its way
    g_object_set_data(G_OBJECT(window), kSettlingKey, GINT_TO_POINTER(1));
    gtk_widget_hide(window);  // the close is prompt for the user
    auto settling =
        std::make_unique<Settling>(Settling{GObjectPtr<GtkWidget>::share(window),
                                            GObjectPtr<GCancellable>::adopt(g_cancellable_new()),
                                            {},
                                            false});
    settling->timeout = SourceId(g_timeout_add(kMostWaitMs, on_timeout, settling.get()));
    // Taken out beforehand because the order of argument evaluation is unspecified: settling may
    // already be moved from when the cancel argument is read.
    GCancellable* cancel = settling->cancel.get();
    const std::string body(embedded::storage_settle_js);
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, kSettleWorld, nullptr,
        cancel, on_settled, give_to_glib(std::move(settling)));
    // TRUE stops GTK's default handling, which would destroy the window at once.
    return TRUE;
}

}  // namespace

void settle_storage_before_close(GtkWindow* window, WebKitWebView* view) {
    // The connection takes no reference on view, so view must stay alive as long as the window can
    // receive a delete-event.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), view);
}

}  // namespace runtime::gtk
