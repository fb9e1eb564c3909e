// Keeps a window from ever showing a dead page: a failed top-level load of a web address shows the
// program's failure page and tries again (with backoff, and at once when the network comes
// back); a page whose process ended is reloaded, until it has ended too often; a remote page is
// not let to take the window to a local file (the engine would end the page's process).
//
// The decisions are the portable state machine's (page_recovery_machine.hpp): this half turns the
// engine's signals into its events and carries out its actions.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "features/recovery/page_recovery_machine.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/page_loads.hpp"
#include "runtime/context.hpp"

namespace runtime::gtk {

class PageRecovery {
public:
    // `icon_png` is the window icon as PNG bytes; `product` names the program on the page.
    // Lives no longer than `view` and `loads`.
    PageRecovery(WebKitWebView* view, PageLoads& loads, std::string product, std::string icon_png,
                 std::string local_scheme);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

private:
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
    void on_load_step(WebKitLoadEvent event, const std::string& uri);

    // Carries out what the machine answered; true when the engine's default is stopped.
    bool perform(const RecoveryAction& action);

    WebKitWebView* view_;
    GNetworkMonitor* monitor_;  // GIO's process-wide monitor; not owned
    std::string product_;
    std::string icon_png_;
    PageRecoveryMachine machine_;
    SourceId timer_;  // the one timer the machine started
    PageLoads::Subscription loads_;
};

// The window icon's raster as PNG bytes (empty if it cannot be encoded).
std::string encode_icon_png(const WindowIcon& icon);

}  // namespace runtime::gtk
