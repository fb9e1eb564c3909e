// The page recovery of one window as named states and one transition function: what the window
// does when its page cannot be shown, free of any toolkit. A backend turns its engine's signals
// into events, hands them to `on` and carries out the action that comes back: stop the engine's
// default, show the failure page, load or reload an address, start or cancel its two timers (the
// retry's, and the wait for a page that stopped answering).
//
// The main road: page --started--> navigating --committed--> committed --finished--> page. A failed
// load of a web address
// (a redirect off the web after the commit included; or a page process that ends too often) shows
// the failure page: failure_requested --started--> failure_loading --committed--> failure_shown.
// The timer, the network's return or "Try again" load the address again: failure_shown --started-->
// retrying, which ends on a page when it commits, or on the failure page again when it fails.
// Once the failure page is asked for, the load it replaced may still report its end (a failure,
// a commit, its finish): that changes neither the failure page nor the reason it shows.
// An engine whose whole instance ends (not only the page's process) comes back on the page the
// user was on, or on the failure page when that has happened too often.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/recovery.hpp"

namespace runtime {

enum class RecoveryState : std::uint8_t {
    page,               // a page is shown (or none yet) and no navigation is under way
    navigating,         // a navigation has started and not committed
    committed,          // a navigation has committed its page and not finished loading it
    failure_requested,  // the failure page was asked for and has not started loading
    failure_loading,    // the failure page is loading
    failure_shown,      // the failure page is up
    retrying,           // the failure page is up and the address it stands for is loading again
};

struct RecoveryEvent {
    enum class Kind : std::uint8_t {
        navigation_decided,  // the engine asks whether the window may go to `uri`
        load_started,        // `uri`: the address the view names as the load starts
        load_committed,      // `uri`: the address of the document now shown
        load_finished,
        load_failed,         // `uri`, `error`, `network_available`
        certificate_failed,  // `uri`: the server's certificate is not trusted
        process_ended,       // the page's process ended: `now`, `fails_navigation`
        network_changed,     // `network_available`, `view_loading`
        timer_fired,         // the timer an earlier action started has run out
        page_unresponsive,   // the page's process stopped answering (said again while it stays so)
        page_answered,       // a sign of life from the page
        wait_over,           // the wait an earlier action started has run out: `now`
        engine_ended,        // the engine's whole instance ended: `now`
        engine_restarted,    // its successor is ready for its first page; `uri`: the address
                             // asked for when the window has shown none yet
    };
    Kind kind = Kind::timer_fired;
    std::string_view uri;
    bool reload = false;    // navigation_decided: the user or the page asked to reload
    bool redirect = false;  // navigation_decided: a server's redirect
    // navigation_decided: the program's own navigation (no rule for remote pages holds for it, and
    // from the failure page it is no "Try again").
    bool by_program = false;
    LoadError error = LoadError::Other;
    bool network_available = true;
    bool view_loading = false;
    // process_ended: an end while a navigation is under way stands for that navigation's failure
    // (a backend says so where its engine ends the page's process on a navigation it cannot make).
    bool fails_navigation = false;
    CrashLoopGuard::Clock::time_point now{};

    static RecoveryEvent decided(std::string_view uri, bool reload, bool redirect);
    static RecoveryEvent started(std::string_view view_uri);
    static RecoveryEvent committed(std::string_view uri);
    static RecoveryEvent finished();
    static RecoveryEvent failed(std::string_view uri, LoadError error, bool network_available);
    static RecoveryEvent certificate(std::string_view uri);
    static RecoveryEvent process_end(CrashLoopGuard::Clock::time_point now, bool fails_navigation);
    static RecoveryEvent network(bool available, bool view_loading);
    static RecoveryEvent timer();
    static RecoveryEvent program_navigation(std::string_view uri);
    static RecoveryEvent unresponsive();
    static RecoveryEvent answered();
    static RecoveryEvent wait_end(CrashLoopGuard::Clock::time_point now);
    static RecoveryEvent engine_end(CrashLoopGuard::Clock::time_point now);
    static RecoveryEvent engine_restart(std::string_view fallback_uri);
};

struct RecoveryAction {
    enum class Load : std::uint8_t {
        none,
        failure_page,  // show the failure page for `reason` in place of `uri`
        address,       // load `uri`
        reload,        // show the page `uri` again, which the window showed: the engine may
                       // reload it in place
    };
    enum class Timer : std::uint8_t {
        keep,
        cancel,
        start,  // replaces any running one: `delay` from now, or as soon as the loop is idle for 0
    };
    // The engine's default does not happen: the navigation is ignored, the failure is handled.
    bool stop = false;
    Load load = Load::none;
    FailureReason reason = FailureReason::Unreachable;
    std::string uri;
    Timer timer = Timer::keep;
    std::chrono::seconds delay{0};
    // The wait for a page that stopped answering; it runs for kUnresponsiveWait when started.
    Timer wait = Timer::keep;

    friend bool operator==(const RecoveryAction&, const RecoveryAction&) = default;
};

class PageRecoveryMachine {
public:
    // How long a page that stopped answering gets before it is treated as ended.
    static constexpr std::chrono::seconds kUnresponsiveWait{5};

    // `local_scheme` is the local origin's scheme: the engine's own rule holds for it.
    explicit PageRecoveryMachine(std::string local_scheme);

    // The one transition function.
    RecoveryAction on(const RecoveryEvent& event);

    [[nodiscard]] RecoveryState state() const { return state_; }
    // A navigation has started and not committed.
    [[nodiscard]] bool navigation_in_flight() const;
    // The failure page is up, or on its way, or standing while its address loads again.
    [[nodiscard]] bool showing_failure() const;

private:
    // What the running timer does when it fires.
    enum class TimerPurpose : std::uint8_t { none, retry, failure_after_refused_redirect };

    // The failure page was asked for and has not committed.
    [[nodiscard]] bool failure_on_its_way() const;
    // A failed load (`load_failed`) that stands for a failure of the address it was loading.
    [[nodiscard]] bool fails_the_address(const RecoveryEvent& event) const;
    RecoveryAction decide(const RecoveryEvent& event);
    RecoveryAction process_ended(const RecoveryEvent& event);
    RecoveryAction engine_ended(const RecoveryEvent& event);
    RecoveryAction engine_restarted(const RecoveryEvent& event);
    void stop_waiting(RecoveryAction& action);
    void set_in_flight(bool in_flight);
    void show_failure(FailureReason reason, std::string uri, RecoveryAction& action);
    void retry(RecoveryAction& action);
    void start_timer(TimerPurpose purpose, std::chrono::seconds delay, RecoveryAction& action);

    std::string local_scheme_;
    RecoveryState state_ = RecoveryState::page;
    TimerPurpose timer_ = TimerPurpose::none;
    FailureReason reason_ = FailureReason::Unreachable;  // while the failure page is up
    std::string failed_uri_;                             // the address the failure page stands for
    std::string asked_uri_;      // the address the last navigation decision named
    std::string started_uri_;    // the address the navigation under way asked for
    std::string committed_uri_;  // the last page the engine showed
    std::string reloaded_uri_;   // loaded again after the page's process ended; not yet shown
    RetryBackoff backoff_;
    CrashLoopGuard crashes_;
    bool waiting_ = false;              // the wait for a page that stopped answering runs
    bool resume_with_failure_ = false;  // the engine has ended too often: its successor waits
};

}  // namespace runtime
