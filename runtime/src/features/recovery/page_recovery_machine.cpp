#include "features/recovery/page_recovery_machine.hpp"

#include <utility>

#include "runtime/url.hpp"

namespace runtime {
namespace {

bool is_web_address(std::string_view uri) {
    const auto url = parse_url(uri);
    return url && (url->scheme == "http" || url->scheme == "https");
}

RecoveryEvent event_of(RecoveryEvent::Kind kind, std::string_view uri = {}) {
    RecoveryEvent event;
    event.kind = kind;
    event.uri = uri;
    return event;
}

}  // namespace

RecoveryEvent RecoveryEvent::decided(std::string_view uri, bool reload, bool redirect) {
    RecoveryEvent event = event_of(Kind::navigation_decided, uri);
    event.reload = reload;
    event.redirect = redirect;
    return event;
}

RecoveryEvent RecoveryEvent::started(std::string_view view_uri) {
    return event_of(Kind::load_started, view_uri);
}

RecoveryEvent RecoveryEvent::committed(std::string_view uri) {
    return event_of(Kind::load_committed, uri);
}

RecoveryEvent RecoveryEvent::finished() {
    return event_of(Kind::load_finished);
}

RecoveryEvent RecoveryEvent::failed(std::string_view uri, LoadError error, bool network_available) {
    RecoveryEvent event = event_of(Kind::load_failed, uri);
    event.error = error;
    event.network_available = network_available;
    return event;
}

RecoveryEvent RecoveryEvent::certificate(std::string_view uri) {
    return event_of(Kind::certificate_failed, uri);
}

RecoveryEvent RecoveryEvent::process_end(CrashLoopGuard::Clock::time_point now,
                                         bool fails_navigation) {
    RecoveryEvent event = event_of(Kind::process_ended);
    event.now = now;
    event.fails_navigation = fails_navigation;
    return event;
}

RecoveryEvent RecoveryEvent::network(bool available, bool view_loading) {
    RecoveryEvent event = event_of(Kind::network_changed);
    event.network_available = available;
    event.view_loading = view_loading;
    return event;
}

RecoveryEvent RecoveryEvent::timer() {
    return event_of(Kind::timer_fired);
}

RecoveryEvent RecoveryEvent::program_navigation(std::string_view uri) {
    RecoveryEvent event = event_of(Kind::navigation_decided, uri);
    event.by_program = true;
    return event;
}

RecoveryEvent RecoveryEvent::unresponsive() {
    return event_of(Kind::page_unresponsive);
}

RecoveryEvent RecoveryEvent::answered() {
    return event_of(Kind::page_answered);
}

RecoveryEvent RecoveryEvent::wait_end(CrashLoopGuard::Clock::time_point now) {
    RecoveryEvent event = event_of(Kind::wait_over);
    event.now = now;
    return event;
}

RecoveryEvent RecoveryEvent::engine_end(CrashLoopGuard::Clock::time_point now) {
    RecoveryEvent event = event_of(Kind::engine_ended);
    event.now = now;
    return event;
}

RecoveryEvent RecoveryEvent::engine_restart(std::string_view fallback_uri) {
    return event_of(Kind::engine_restarted, fallback_uri);
}

PageRecoveryMachine::PageRecoveryMachine(std::string local_scheme)
    : local_scheme_(std::move(local_scheme)) {}

bool PageRecoveryMachine::navigation_in_flight() const {
    return state_ == RecoveryState::navigating || state_ == RecoveryState::failure_loading ||
           state_ == RecoveryState::retrying;
}

bool PageRecoveryMachine::failure_on_its_way() const {
    return state_ == RecoveryState::failure_requested || state_ == RecoveryState::failure_loading;
}

bool PageRecoveryMachine::fails_the_address(const RecoveryEvent& event) const {
    if (!is_web_address(event.uri))
        return is_web_address(started_uri_) && event.uri != started_uri_;
    return classify_load_failure(event.error, event.network_available).has_value();
}

bool PageRecoveryMachine::showing_failure() const {
    return state_ != RecoveryState::page && state_ != RecoveryState::navigating &&
           state_ != RecoveryState::committed;
}

void PageRecoveryMachine::set_in_flight(bool in_flight) {
    switch (state_) {
        case RecoveryState::page:
        case RecoveryState::navigating:
            state_ = in_flight ? RecoveryState::navigating : RecoveryState::page;
            return;
        case RecoveryState::committed:
            if (in_flight)
                state_ = RecoveryState::navigating;
            return;
        case RecoveryState::failure_requested:
        case RecoveryState::failure_loading:
            state_ = in_flight ? RecoveryState::failure_loading : RecoveryState::failure_requested;
            return;
        case RecoveryState::failure_shown:
        case RecoveryState::retrying:
            state_ = in_flight ? RecoveryState::retrying : RecoveryState::failure_shown;
            return;
    }
}

void PageRecoveryMachine::start_timer(TimerPurpose purpose, std::chrono::seconds delay,
                                      RecoveryAction& action) {
    timer_ = purpose;
    action.timer = RecoveryAction::Timer::start;
    action.delay = delay;
}

void PageRecoveryMachine::show_failure(FailureReason reason, std::string uri,
                                       RecoveryAction& action) {
    // The failure page's own load may already be under way: whether one is stays as it is.
    state_ =
        navigation_in_flight() ? RecoveryState::failure_loading : RecoveryState::failure_requested;
    reason_ = reason;
    failed_uri_ = std::move(uri);
    reloaded_uri_.clear();
    action.load = RecoveryAction::Load::failure_page;
    action.reason = reason;
    action.uri = failed_uri_;
    timer_ = TimerPurpose::none;
    action.timer = RecoveryAction::Timer::cancel;
    if (retries_by_itself(reason))
        start_timer(TimerPurpose::retry, backoff_.next(), action);
}

void PageRecoveryMachine::retry(RecoveryAction& action) {
    timer_ = TimerPurpose::none;
    action.timer = RecoveryAction::Timer::cancel;
    if (!showing_failure())
        return;
    action.load = RecoveryAction::Load::address;
    action.uri = failed_uri_;
}

RecoveryAction PageRecoveryMachine::on(const RecoveryEvent& event) {
    RecoveryAction action;
    switch (event.kind) {
        case RecoveryEvent::Kind::navigation_decided:
            return decide(event);
        case RecoveryEvent::Kind::load_started:
            // The view still names the old page when a navigation starts: the address asked for
            // is the one the last navigation decision named.
            started_uri_ = !asked_uri_.empty() ? asked_uri_ : std::string(event.uri);
            asked_uri_.clear();
            set_in_flight(true);
            return action;
        case RecoveryEvent::Kind::load_finished:
            // The end of the load the failure page replaced: the failure page's own load goes on.
            if (failure_on_its_way())
                return action;
            if (state_ == RecoveryState::committed) {
                // A page has loaded: the next failure starts the delays from the beginning.
                state_ = RecoveryState::page;
                backoff_.reset();
                return action;
            }
            set_in_flight(false);
            return action;
        case RecoveryEvent::Kind::load_committed:
            // The failure page commits only once its own load has started: a commit before that
            // is of the load it replaced, which the engine had under way when it was asked for.
            if (state_ == RecoveryState::failure_requested)
                return action;
            if (state_ == RecoveryState::failure_loading) {
                state_ = RecoveryState::failure_shown;  // the failure page's own commit
                return action;
            }
            // A real page is showing again. The delays start afresh once it has loaded: a load that
            // fails after its commit (a redirect off the web) keeps them growing.
            state_ = RecoveryState::committed;
            committed_uri_ = event.uri;
            reloaded_uri_.clear();
            timer_ = TimerPurpose::none;
            action.timer = RecoveryAction::Timer::cancel;
            return action;
        case RecoveryEvent::Kind::load_failed: {
            if (failure_on_its_way()) {
                // The load the failure page replaced (whose end the engine may report after the
                // failure page's own load has started), or the failure page's own load cut short:
                // neither is a new failure of the address. The failure page stays as it was asked
                // for, and the engine shows no error page of its own in its place.
                action.stop = fails_the_address(event);
                return action;
            }
            set_in_flight(false);
            if (!fails_the_address(event))
                return action;
            action.stop = true;
            if (!is_web_address(event.uri)) {
                // The server sent the whole window off the web (to data: or about:blank, say): the
                // engine asks no decision about such a redirect, commits the address asked for
                // and then fails the load for the redirect's target. The address asked for cannot
                // be shown.
                show_failure(FailureReason::Unreachable, started_uri_, action);
                return action;
            }
            show_failure(*classify_load_failure(event.error, event.network_available),
                         std::string(event.uri), action);
            return action;
        }
        case RecoveryEvent::Kind::certificate_failed:
            show_failure(FailureReason::NotSecure, std::string(event.uri), action);
            action.stop = true;
            return action;
        case RecoveryEvent::Kind::process_ended:
            return process_ended(event);
        case RecoveryEvent::Kind::network_changed:
            if (!event.network_available || !showing_failure() || !retries_by_itself(reason_) ||
                event.view_loading) {
                return action;
            }
            retry(action);
            return action;
        case RecoveryEvent::Kind::timer_fired: {
            const TimerPurpose purpose = timer_;
            timer_ = TimerPurpose::none;
            if (purpose == TimerPurpose::retry)
                retry(action);
            if (purpose == TimerPurpose::failure_after_refused_redirect)
                show_failure(FailureReason::Unreachable, failed_uri_, action);
            return action;
        }
        case RecoveryEvent::Kind::page_unresponsive:
            // Said again while it stays so: the first report starts the one wait.
            if (!waiting_) {
                waiting_ = true;
                action.wait = RecoveryAction::Timer::start;
            }
            return action;
        case RecoveryEvent::Kind::page_answered:
            stop_waiting(action);
            return action;
        case RecoveryEvent::Kind::wait_over: {
            // A page that stays silent is as good as ended.
            if (!waiting_)
                return action;
            waiting_ = false;
            RecoveryEvent ended = RecoveryEvent::process_end(event.now, false);
            return process_ended(ended);
        }
        case RecoveryEvent::Kind::engine_ended:
            return engine_ended(event);
        case RecoveryEvent::Kind::engine_restarted:
            return engine_restarted(event);
    }
    return action;
}

void PageRecoveryMachine::stop_waiting(RecoveryAction& action) {
    if (!waiting_)
        return;
    waiting_ = false;
    action.wait = RecoveryAction::Timer::cancel;
}

RecoveryAction PageRecoveryMachine::decide(const RecoveryEvent& event) {
    RecoveryAction action;
    if (event.by_program) {
        asked_uri_ = event.uri;
        return action;
    }
    const bool failure_page_up =
        state_ == RecoveryState::failure_shown || state_ == RecoveryState::retrying;
    if (failure_page_up && event.reload) {
        // "Try again" on the failure page: the address it stands for is what the user wants.
        action.stop = true;
        start_timer(TimerPurpose::retry, std::chrono::seconds{0}, action);
        return action;
    }
    asked_uri_ = event.uri;
    const bool from_web = is_web_address(committed_uri_) || event.redirect;
    if (!from_web || remote_may_navigate_to(event.uri))
        return action;
    const auto url = parse_url(event.uri);
    if (url && url->scheme == local_scheme_)
        return action;  // the engine's own rule for the local origin holds
    action.stop = true;
    // A redirect away from the web leaves the address it came from unusable: say so, once the
    // engine has finished with this decision.
    if (event.redirect && is_web_address(started_uri_)) {
        failed_uri_ = started_uri_;
        start_timer(TimerPurpose::failure_after_refused_redirect, std::chrono::seconds{0}, action);
    }
    return action;
}

RecoveryAction PageRecoveryMachine::process_ended(const RecoveryEvent& event) {
    RecoveryAction action;
    stop_waiting(action);
    // Not while the address is loaded again after the page's process ended: the engine may not
    // yet have reported the commit of a page whose process ends at once, and that end is one more
    // of the page's crashes.
    if (event.fails_navigation && navigation_in_flight() && is_web_address(started_uri_) &&
        started_uri_ != reloaded_uri_) {
        // That address cannot be shown: the failure page stands for it.
        set_in_flight(false);
        show_failure(FailureReason::Unreachable, started_uri_, action);
        return action;
    }
    // The page the user was on: the failure page stands for its address.
    std::string target = showing_failure() ? failed_uri_ : committed_uri_;
    if (target.empty())
        target = started_uri_;
    if (target.empty())
        return action;
    if (crashes_.should_reload(event.now)) {
        timer_ = TimerPurpose::none;
        action.timer = RecoveryAction::Timer::cancel;
        // The failure page on its way is not loaded any more: the address's load under it is the
        // retry.
        if (failure_on_its_way())
            state_ = RecoveryState::failure_shown;
        // The page shown is shown again; an address that never was is loaded.
        action.load = !showing_failure() && target == committed_uri_
                          ? RecoveryAction::Load::reload
                          : RecoveryAction::Load::address;
        reloaded_uri_ = target;
        action.uri = std::move(target);
        return action;
    }
    crashes_.reset();
    show_failure(FailureReason::Crashed, std::move(target), action);
    return action;
}

RecoveryAction PageRecoveryMachine::engine_ended(const RecoveryEvent& event) {
    RecoveryAction action;
    timer_ = TimerPurpose::none;
    action.timer = RecoveryAction::Timer::cancel;
    stop_waiting(action);
    // Nothing is under way in an engine that is gone; what the window stood for stays.
    state_ = showing_failure() ? RecoveryState::failure_shown : RecoveryState::page;
    asked_uri_.clear();
    reloaded_uri_.clear();
    resume_with_failure_ = !crashes_.should_reload(event.now);
    if (resume_with_failure_)
        crashes_.reset();
    return action;
}

RecoveryAction PageRecoveryMachine::engine_restarted(const RecoveryEvent& event) {
    RecoveryAction action;
    // The page the user was on: the failure page stands for its address.
    std::string target = showing_failure() ? failed_uri_ : committed_uri_;
    if (target.empty())
        target = event.uri;
    if (std::exchange(resume_with_failure_, false)) {
        show_failure(FailureReason::Crashed, std::move(target), action);
        return action;
    }
    if (target.empty())
        return action;
    action.load = RecoveryAction::Load::address;
    action.uri = std::move(target);
    return action;
}

}  // namespace runtime
