// The page recovery of one window as named states and one transition function: what the window
// does when its page cannot be shown, free of any toolkit. A backend turns its engine's signals
// into events, hands them to `on` and carries out the action that comes back: stop the engine's
// default, show the failure page, load an address, start or cancel the one timer.
//
// The main road: page --started--> navigating --committed--> committed --finished--> page. A failed
// load of a web address
// (a redirect off the web after the commit included; or a page process that ends too often) shows
// the failure page: failure_requested --started--> failure_loading --committed--> failure_shown.
// The timer, the network's return or "Try again" load the address again: failure_shown --started-->
// retrying, which ends on a page when it commits, or on the failure page again when it fails.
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
    };
    Kind kind = Kind::timer_fired;
    std::string_view uri;
    bool reload = false;    // navigation_decided: the user or the page asked to reload
    bool redirect = false;  // navigation_decided: a server's redirect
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
};

struct RecoveryAction {
    enum class Load : std::uint8_t {
        none,
        failure_page,  // show the failure page for `reason` in place of `uri`
        address,       // load `uri`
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

    friend bool operator==(const RecoveryAction&, const RecoveryAction&) = default;
};

class PageRecoveryMachine {
public:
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

    RecoveryAction decide(const RecoveryEvent& event);
    RecoveryAction process_ended(const RecoveryEvent& event);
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
    RetryBackoff backoff_;
    CrashLoopGuard crashes_;
};

}  // namespace runtime
