// Keeps a window from ever showing a dead page: a failed top-level load of a web address shows the
// program's failure page and tries again (with backoff, and at once when the network comes
// back); a page whose process ended is reloaded, until it has ended too often; a remote page is
// not let to take the window to a local file (the engine would end the page's process).
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gtk/handles.hpp"
#include "runtime/context.hpp"
#include "runtime/recovery.hpp"

namespace runtime::gtk {

class PageRecovery {
public:
    // `icon_png` is the window icon as PNG bytes; `product` names the program on the page.
    // Lives no longer than `view`.
    PageRecovery(WebKitWebView* view, std::string product, std::string icon_png,
                 std::string local_scheme);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // Shows the failure page for `uri`.
    void show_failure(FailureReason reason, const std::string& uri);

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, PageRecovery* self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                                   GError* error, PageRecovery* self);
    static gboolean on_tls_failed(WebKitWebView* view, const char* uri,
                                  GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                  PageRecovery* self);
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              PageRecovery* self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, PageRecovery* self);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available,
                                   PageRecovery* self);
    static gboolean on_timer(gpointer data);
    static gboolean on_redirect_refused(gpointer data);

    void retry();
    void cancel_timer();
    [[nodiscard]] bool is_web_address(const std::string& uri) const;

    WebKitWebView* view_;
    GNetworkMonitor* monitor_;  // GIO's process-wide monitor; not owned
    std::string product_;
    std::string icon_png_;
    std::string local_scheme_;
    RetryBackoff backoff_;
    CrashLoopGuard crashes_;
    SourceId timer_;  // the next attempt, or the failure page after a refused redirect
    std::optional<FailureReason> showing_;  // the failure page is up, for this reason
    std::string failed_uri_;                // the address the failure page stands for
    bool loading_own_page_ = false;         // the next commit is the failure page's
    std::string asked_uri_;                 // the address of the last top-level navigation decided
    std::string started_uri_;               // the address the current navigation asked for
    bool provisional_ = false;              // a navigation has started and not yet committed
    std::string committed_uri_;             // the last page the engine showed
};

// The window icon's raster as PNG bytes (empty if it cannot be encoded).
std::string encode_icon_png(const WindowIcon& icon);

}  // namespace runtime::gtk
