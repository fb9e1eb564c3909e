#include "features/recovery/gtk/page_recovery.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "features/recovery/gtk/alternate_content_reload.hpp"
#include "features/recovery/gtk/redirect_termination.hpp"
#include "platform/gtk/handles.hpp"
#include "runtime/url.hpp"

namespace runtime::gtk {
namespace {

LoadError load_error(const GError* error) {
    if (error == nullptr)
        return LoadError::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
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
    if (icon.width == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4U)
        return {};
    const GBytesPtr bytes{g_bytes_new_static(icon.rgba.data(), icon.rgba.size())};
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4U)));
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr) == FALSE)
        return {};
    const GCharPtr owned(buffer);
    return std::string(owned.get(), size);
}

PageRecovery::PageRecovery(WebKitWebView* view, std::string product, std::string icon_png,
                           std::string local_scheme)
    : view_(view),
      monitor_(g_network_monitor_get_default()),
      product_(std::move(product)),
      icon_png_(std::move(icon_png)),
      local_scheme_(std::move(local_scheme)) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

PageRecovery::~PageRecovery() {
    cancel_timer();
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
}

bool PageRecovery::is_web_address(const std::string& uri) const {
    const auto url = parse_url(uri);
    return url && (url->scheme == "http" || url->scheme == "https");
}

void PageRecovery::show_failure(FailureReason reason, const std::string& uri) {
    cancel_timer();
    showing_ = reason;
    failed_uri_ = uri;
    loading_own_page_ = true;
    const std::string html = render_failure_page({product_, icon_png_, reason});
    // Shown in place of the address: the page has that address's origin and nothing more.
    webkit_web_view_load_alternate_html(view_, html.c_str(), uri.c_str(), nullptr);
    if (retries_by_itself(reason)) {
        const auto delay = backoff_.next();
        timer_ = SourceId(g_timeout_add_seconds(static_cast<guint>(delay.count()), on_timer, this));
    }
}

void PageRecovery::retry() {
    cancel_timer();
    if (!showing_)
        return;
    webkit_web_view_load_uri(view_, failed_uri_.c_str());
}

void PageRecovery::cancel_timer() {
    timer_.reset();
}

gboolean PageRecovery::on_timer(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->timer_.ended();
    self->retry();
    return G_SOURCE_REMOVE;
}

gboolean PageRecovery::on_redirect_refused(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->timer_.ended();
    self->show_failure(FailureReason::Unreachable, self->failed_uri_);
    return G_SOURCE_REMOVE;
}

void PageRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, PageRecovery* self) {
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) {
        // The view still names the old page when a navigation starts: the address asked for is
        // the one the last navigation decision named.
        self->started_uri_ =
            !self->asked_uri_.empty() ? self->asked_uri_ : (uri != nullptr ? uri : "");
        self->asked_uri_.clear();
        self->provisional_ = true;
    }
    if (event == WEBKIT_LOAD_FINISHED)
        self->provisional_ = false;
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    self->provisional_ = false;
    if (self->loading_own_page_) {
        self->loading_own_page_ = false;
        return;
    }
    // A real page is showing again: the next failure starts the delays from the beginning.
    self->committed_uri_ = uri != nullptr ? uri : "";
    self->showing_.reset();
    self->cancel_timer();
    self->backoff_.reset();
}

gboolean PageRecovery::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                      const char* uri, GError* error, PageRecovery* self) {
    self->provisional_ = false;
    const std::string failed = uri != nullptr ? uri : "";
    if (!self->is_web_address(failed))
        return FALSE;
    const bool network = g_network_monitor_get_network_available(self->monitor_) != FALSE;
    const auto reason = classify_load_failure(load_error(error), network);
    if (!reason)
        return FALSE;
    self->show_failure(*reason, failed);
    return TRUE;
}

gboolean PageRecovery::on_tls_failed(WebKitWebView* /*view*/, const char* uri,
                                     GTlsCertificate* /*certificate*/,
                                     GTlsCertificateFlags /*errors*/, PageRecovery* self) {
    self->show_failure(FailureReason::NotSecure, uri != nullptr ? uri : "");
    return TRUE;
}

void PageRecovery::on_terminated(WebKitWebView* /*view*/,
                                 WebKitWebProcessTerminationReason /*reason*/, PageRecovery* self) {
    if (ended_during_navigation(self->provisional_) && self->is_web_address(self->started_uri_)) {
        // That address cannot be shown: the failure page stands for it.
        self->provisional_ = false;
        self->show_failure(FailureReason::Unreachable, self->started_uri_);
        return;
    }
    // The page the user was on: the failure page stands for its address.
    std::string target = self->showing_ ? self->failed_uri_ : self->committed_uri_;
    if (target.empty())
        target = self->started_uri_;
    if (target.empty())
        return;
    if (self->crashes_.should_reload(CrashLoopGuard::Clock::now())) {
        self->cancel_timer();
        webkit_web_view_load_uri(self->view_, target.c_str());
        return;
    }
    self->crashes_.reset();
    self->show_failure(FailureReason::Crashed, target);
}

gboolean PageRecovery::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, PageRecovery* self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* target = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (target == nullptr)
        return FALSE;
    if (self->showing_ && !self->loading_own_page_ && is_reload(action)) {
        // "Try again" on the failure page: the address it stands for is what the user wants.
        webkit_policy_decision_ignore(decision);
        self->cancel_timer();
        self->timer_ = SourceId(g_idle_add(on_timer, self));
        return TRUE;
    }
    self->asked_uri_ = target;
    const bool from_web =
        self->is_web_address(self->committed_uri_) || webkit_navigation_action_is_redirect(action);
    if (!from_web || remote_may_navigate_to(target))
        return FALSE;
    const auto url = parse_url(target);
    if (url && url->scheme == self->local_scheme_)
        return FALSE;  // the engine's own rule for the local origin holds
    webkit_policy_decision_ignore(decision);
    // A redirect away from the web leaves the address it came from unusable: say so.
    // (after the engine has finished with this decision).
    if (webkit_navigation_action_is_redirect(action) && self->is_web_address(self->started_uri_)) {
        self->cancel_timer();
        self->failed_uri_ = self->started_uri_;
        self->timer_ = SourceId(g_idle_add(on_redirect_refused, self));
    }
    return TRUE;
}

void PageRecovery::on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available,
                                      PageRecovery* self) {
    if (available == FALSE || !self->showing_ || !retries_by_itself(*self->showing_))
        return;
    if (webkit_web_view_is_loading(self->view_) != FALSE)
        return;
    self->retry();
}

}  // namespace runtime::gtk
