#include "features/recovery/gtk/page_recovery.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "features/recovery/gtk/alternate_content_reload.hpp"
#include "features/recovery/gtk/redirect_termination.hpp"
#include "platform/gtk/handles.hpp"

namespace runtime::gtk {
namespace {

// Compares the domain before the code, because GError codes are unique only within their domain:
// the same number means different things in G_IO_ERROR and WEBKIT_NETWORK_ERROR.
LoadError load_error(const GError* error) {
    if (error == nullptr)
        return LoadError::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        // Cancelled leads to no failure page: a load that was stopped or replaced by another has
        // not failed for the user.
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
            return LoadError::Cancelled;
        if (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT ||
            error->code == WEBKIT_NETWORK_ERROR_FAILED) {
            return LoadError::ConnectionFailed;
        }
        return LoadError::Policy;  // an unknown protocol, a missing file: not the service's failure
    }
    if (error->domain == WEBKIT_POLICY_ERROR)
        return LoadError::Policy;
    if (error->domain == G_TLS_ERROR)
        return LoadError::Certificate;
    if (error->domain == G_RESOLVER_ERROR)
        return LoadError::NameNotResolved;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED:
                return LoadError::Cancelled;
            case G_IO_ERROR_CONNECTION_REFUSED:
                return LoadError::ConnectionRefused;
            case G_IO_ERROR_TIMED_OUT:
                return LoadError::TimedOut;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
                return LoadError::NetworkUnreachable;
            default:
                return LoadError::ConnectionFailed;
        }
    }
    return LoadError::ConnectionFailed;  // the HTTP library's own errors: the connection broke
}

}  // namespace

std::string encode_icon_png(const WindowIcon& icon) {
    // The size must be exactly four bytes per pixel, so 16 by 16 needs 1024. Widening to size_t
    // first keeps the product from wrapping in 32 bits.
    if (icon.width == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4U)
        return {};
    // The bytes are borrowed, not copied: `icon` must outlive the pixbuf, which it does because
    // both end within this call.
    const GBytesPtr bytes{g_bytes_new_static(icon.rgba.data(), icon.rgba.size())};
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4U)));
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr) == FALSE)
        return {};
    // Frees the buffer GdkPixbuf allocated. The string is built with the explicit size because PNG
    // data contains zero bytes.
    const GCharPtr owned(buffer);
    return std::string(owned.get(), size);
}

PageRecovery::PageRecovery(WebKitWebView* view, PageLoads& loads, std::string product,
                           std::string icon_png, std::string local_scheme)
    : view_(view),
      monitor_(g_network_monitor_get_default()),
      product_(std::move(product)),
      icon_png_(std::move(icon_png)),
      machine_(std::move(local_scheme)),
      loads_(loads.listen(
          [this](WebKitLoadEvent event, const std::string& uri) { on_load_step(event, uri); })) {
    // These handlers receive a raw `this`, so the object must stay at one address and disconnect
    // them before it goes.
    connect(view_, "load-failed", &PageRecovery::on_load_failed, this);
    connect(view_, "load-failed-with-tls-errors", &PageRecovery::on_tls_failed, this);
    connect(view_, "web-process-terminated", &PageRecovery::on_terminated, this);
    connect(view_, "decide-policy", &PageRecovery::on_decide_policy, this);
    connect(monitor_, "network-changed", &PageRecovery::on_network_changed, this);
}

PageRecovery::~PageRecovery() {
    timer_.reset();
    // The monitor outlives this object, so a handler left connected would run on freed memory at
    // the next network change.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
}

bool PageRecovery::perform(const RecoveryAction& action) {
    if (action.timer != RecoveryAction::Timer::keep)
        timer_.reset();
    switch (action.load) {
        case RecoveryAction::Load::none:
            break;
        case RecoveryAction::Load::failure_page: {
            const std::string html = render_failure_page({product_, icon_png_, action.reason});
            // Shown in place of the address: the page has that address's origin and nothing more.
            webkit_web_view_load_alternate_html(view_, html.c_str(), action.uri.c_str(), nullptr);
            break;
        }
        case RecoveryAction::Load::address:
        case RecoveryAction::Load::reload:  // a load of its address: the process it had is gone
            webkit_web_view_load_uri(view_, action.uri.c_str());
            break;
    }
    if (action.timer == RecoveryAction::Timer::start) {
        timer_ = SourceId(
            action.delay.count() == 0
                ? g_idle_add(on_timer, this)
                : g_timeout_add_seconds(static_cast<guint>(action.delay.count()), on_timer, this));
    }
    return action.stop;
}

gboolean PageRecovery::on_timer(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    // Has to come before perform(), which may reset timer_ or store a new source in it. GLib
    // removes the current source itself through the return value below.
    self->timer_.ended();
    self->perform(self->machine_.on(RecoveryEvent::timer()));
    return G_SOURCE_REMOVE;
}

void PageRecovery::on_load_step(WebKitLoadEvent event, const std::string& uri) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            perform(machine_.on(RecoveryEvent::started(uri)));
            return;
        case WEBKIT_LOAD_COMMITTED:
            perform(machine_.on(RecoveryEvent::committed(uri)));
            return;
        case WEBKIT_LOAD_FINISHED:
            perform(machine_.on(RecoveryEvent::finished()));
            return;
        // A redirect changes no state here; the machine hears of redirects through decide-policy.
        case WEBKIT_LOAD_REDIRECTED:
            return;
    }
}

gboolean PageRecovery::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                      const char* uri, GError* error, PageRecovery* self) {
    // Read at the moment of failure, since it decides between Offline and Unreachable: a refused
    // connection with no network is reported as being offline.
    const bool network = g_network_monitor_get_network_available(self->monitor_) != FALSE;
    return self->perform(self->machine_.on(
               RecoveryEvent::failed(uri != nullptr ? uri : "", load_error(error), network)))
               ? TRUE
               : FALSE;
}

// The machine always stops this event, so WebKit does not go on to its own handling. The resulting
// NotSecure page starts no retry timer.
gboolean PageRecovery::on_tls_failed(WebKitWebView* /*view*/, const char* uri,
                                     GTlsCertificate* /*certificate*/,
                                     GTlsCertificateFlags /*errors*/, PageRecovery* self) {
    return self->perform(self->machine_.on(RecoveryEvent::certificate(uri != nullptr ? uri : "")))
               ? TRUE
               : FALSE;
}

void PageRecovery::on_terminated(WebKitWebView* /*view*/,
                                 WebKitWebProcessTerminationReason /*reason*/, PageRecovery* self) {
    // The termination reason is ignored: a crash and an exceeded memory limit count alike towards
    // the crash limit. The time is passed in, so the machine reads no clock itself.
    self->perform(self->machine_.on(
        RecoveryEvent::process_end(CrashLoopGuard::Clock::now(), kEndOfProcessFailsNavigation)));
}

gboolean PageRecovery::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, PageRecovery* self) {
    // New-window and response decisions are left to other handlers or WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* target = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (target == nullptr)
        return FALSE;
    // Asking the machine and carrying out its answer are split here, unlike in the other handlers,
    // so that the decision can be ignored in between. A reload on the failure page, for example,
    // is ignored, then a zero-delay timer is set, and on_timer later loads the failed address.
    const RecoveryAction answer = self->machine_.on(RecoveryEvent::decided(
        target, is_reload(action), webkit_navigation_action_is_redirect(action) != FALSE));
    // Ignored before anything else is done, so the engine has finished with this decision.
    if (answer.stop)
        webkit_policy_decision_ignore(decision);
    return self->perform(answer) ? TRUE : FALSE;
}

void PageRecovery::on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available,
                                      PageRecovery* self) {
    // Whether the view is loading is passed along because the machine does not retry over a load
    // already under way.
    self->perform(self->machine_.on(RecoveryEvent::network(
        available != FALSE, webkit_web_view_is_loading(self->view_) != FALSE)));
}

}  // namespace runtime::gtk
