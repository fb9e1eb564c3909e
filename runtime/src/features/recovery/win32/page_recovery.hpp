// Keeps a Windows window from ever showing a dead page: a failed top-level load of a web address
// shows the program's failure page and tries again (with backoff, and at once when the network
// changes); a page whose process ended or stopped answering is reloaded, and an engine whose
// browser process ended is recreated on the page the user was on, until either has happened too
// often; then the failure page waits for the user.
//
// The decisions are the portable state machine's (page_recovery_machine.hpp), the same as the
// Linux edition's: this half turns WebView2's events into its events and carries out its actions.
// The web view's mechanics stay with the binding: this asks it to open, reload or show.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "features/recovery/page_recovery_machine.hpp"
#include "platform/win32/webview2_sdk.hpp"

namespace runtime::win32 {

// What the recovery asks of the web view it looks after. Each runs on the loop thread.
struct RecoveryView {
    std::function<void(const std::string& url)> open;  // the program opens `url`
    std::function<void()> reload;                      // the engine reloads its page
    // The failure page, in place: true when its navigation was asked for.
    std::function<bool(const std::string& html)> show_page;
};

class PageRecovery {
public:
    // `icon_png` is the window icon as PNG bytes; `product` names the program on the page;
    // `local_scheme` is the local origin's.
    PageRecovery(std::string product, std::string icon_png, std::string local_scheme,
                 RecoveryView view);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // The program's name and icon, as the failure page shows them.
    void describe_program(std::string product, std::string icon_png);

    // NavigationStarting of the top frame: true when it is the failure page's own (which the
    // binding lets go), else nothing is done.
    bool own_page_starting(UINT64 id);
    // NavigationStarting of the top frame, once the origin rule has let it through to `target`:
    // `by_program` when the program asked for it. False when it is to be cancelled.
    bool navigation_starting(const std::string& target, UINT64 id, bool redirected,
                             bool by_program);
    // The engine refused at once to open `target` for the program: that load has failed.
    void navigation_refused(const std::string& target);
    // ServerCertificateErrorDetected, refused: the load of `request` has failed for it.
    void certificate_refused(const std::string& request);
    // ContentLoading: a new top document replaces the one before.
    void content_loading();
    // NavigationCompleted of navigation `id`; `source` is the engine's address for the document.
    void navigation_completed(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                              const std::string& source);
    // ProcessFailed: the page's process ended, or stopped answering.
    void render_exited();
    void render_unresponsive();
    // A sign of life from the page.
    void page_answered();
    // The engine's browser process ended; the new engine's first page is resume()'s.
    void browser_exited();
    // Opens the new engine's first page: the page the user was on (`fallback` before any), or
    // the failure page when the engine has ended too often.
    void resume(const std::string& fallback);

    // The failure page is the top document, or its navigation has started: its messages (and
    // those of the page it replaces) are not taken.
    [[nodiscard]] bool own_document() const { return own_document_ || own_page_starting_; }

private:
    struct Native;
    friend struct Native;

    void perform(const RecoveryAction& action);
    void timer_fired();
    void wait_over();
    void network_changed();

    std::string product_;
    std::string icon_png_;
    RecoveryView view_;
    PageRecoveryMachine machine_;
    std::unique_ptr<Native> native_;    // the timers' window and the network watch
    UINT64 navigation_ = 0;             // the last top-level load that went ahead
    bool loading_ = false;              // ... and it has not completed
    std::string started_;               // the address that load asked for (a redirect keeps it)
    bool certificate_refused_ = false;  // its server's certificate was refused
    bool own_page_pending_ = false;     // the failure page was asked for; its navigation is next
    bool own_page_starting_ = false;    // the failure page's navigation has started
    bool own_document_ = false;         // the failure page is the top document
};

}  // namespace runtime::win32
