// Keeps a Windows window from ever showing a dead page, with the same decisions as the Linux
// edition: a failed top-level load of a web address shows the program's failure page and tries
// again (with backoff, and at once when the network changes); a page whose process ended or
// stopped answering is reloaded, and an engine whose browser process ended is recreated on the
// page the user was on, until either has happened too often; then the failure page waits for the
// user. The web view's mechanics stay with the binding: this asks it to open, reload or show.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/recovery.hpp"

namespace runtime::win32 {

// What the recovery asks of the web view it looks after. Each runs on the loop thread.
struct RecoveryView {
    std::function<void(const std::string& url)> open;        // the program opens `url`
    std::function<void()> reload;                            // the engine reloads its page
    std::function<void(const std::string& html)> show_page;  // the failure page, in place
};

class PageRecovery {
public:
    // How long a page that stopped answering gets before it is reloaded.
    static constexpr std::chrono::seconds kUnresponsiveWait{5};

    // `icon_png` is the window icon as PNG bytes; `product` names the program on the page.
    PageRecovery(std::string product, std::string icon_png, RecoveryView view);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // The program's name and icon, as the failure page shows them.
    void describe_program(std::string product, std::string icon_png);

    // A page of `url` loaded (not the failure page): the delays start afresh.
    void page_shown(const std::string& url);
    // A top-level load of `url` failed with `error`.
    void load_failed(const std::string& url, LoadError error);
    // The page's process ended.
    void render_exited();
    // The page's process stopped answering; a sign of life from the page ends the wait.
    void render_unresponsive();
    void page_answered();
    // The engine's browser process ended; the new engine's first page is resume()'s.
    void browser_exited();
    // Opens the new engine's first page: the page the user was on (`fallback` before any), or
    // the failure page when the engine has ended too often.
    void resume(const std::string& fallback);
    // "Try again" on the failure page.
    void try_again();

    [[nodiscard]] bool showing() const { return showing_.has_value(); }
    // The page the user was on: the failure page stands for its address.
    [[nodiscard]] std::string page_the_user_was_on() const;

private:
    struct Native;
    friend struct Native;

    void show_failure(FailureReason reason, const std::string& url);
    void retry();
    void network_changed();
    void unresponsive_wait_over();

    std::string product_;
    std::string icon_png_;
    RecoveryView view_;
    std::unique_ptr<Native> native_;  // the timers' window and the network watch
    RetryBackoff backoff_;
    CrashLoopGuard crashes_;
    std::optional<FailureReason> showing_;  // the failure page is up, for this reason
    std::string failed_uri_;                // the address the failure page stands for
    std::string committed_uri_;             // the last page the engine showed
    bool resume_with_failure_ = false;      // the engine ended too often
    bool unresponsive_ = false;             // the page stopped answering; the wait runs
};

// Whether `url` is on the web (http or https): the addresses the failure page stands for.
bool is_web_address(const std::string& url);

}  // namespace runtime::win32
