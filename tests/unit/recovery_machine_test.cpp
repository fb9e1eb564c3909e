// The page recovery's states: each case drives a fresh machine through the engine's events and
// checks the state it ends in and the action its last event gave.
#include <gtest/gtest.h>

#include <vector>

#include "features/recovery/page_recovery_machine.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using E = RecoveryEvent;
using A = RecoveryAction;
using S = RecoveryState;
using Steps = std::vector<E>;

// Two addresses on one site, to tell the page on show from the one asked for. After decided(kJump)
// and started(kApp), a failed navigation is expected to name kJump, so the target comes from the
// decision and not from the address that the start carries.
const std::string kApp = "https://app.example/";
const std::string kJump = "https://app.example/jump";
// Times reach the machine as arguments of its events, so the runs use fixed offsets from this
// point and need neither a real clock nor any sleeping.
const CrashLoopGuard::Clock::time_point kT0{};

// The helpers from here on build expected actions. They start from a default action, which the
// table writes as {} and which asks for nothing, and set only what differs, because a comparison
// covers the whole action.
A stop() {
    A action;
    action.stop = true;
    return action;
}
// Expected when a real page commits, even if no retry was pending. The failure page's own commit
// must give {} instead: cancelling there would end the retry that was started together with that
// page.
A cancel() {
    A action;
    action.timer = A::Timer::cancel;
    return action;
}
// Loads `uri`, with no timer running any more.
A load(const std::string& uri) {
    // Built on cancel() because a load that starts now takes the place of a pending retry. The
    // cancel is expected even when the timer's own event asked for the load.
    A action = cancel();
    action.load = A::Load::address;
    action.uri = uri;
    return action;
}
// Loads `uri` while no timer runs anyway.
A open(const std::string& uri) {
    // Used for the engine's successor: the end of the old engine has already cancelled both
    // timers, so there is nothing left to cancel.
    A action = load(uri);
    action.timer = A::Timer::keep;
    return action;
}
// Expected when the process of a page that had committed ends. If nothing has committed yet, or a
// failure page is up or on its way, the address is loaded with load() instead. The address is that
// of the page on show: a process end during a navigation to kJump that the engine keeps going
// reloads kApp.
A reload(const std::string& uri) {
    A action = load(uri);
    action.load = A::Load::reload;
    return action;
}
// The wait for a page that stopped answering has a timer of its own, apart from the retry timer,
// so one action can change both. For example, wait(cancel, reload(kApp)) is expected when the
// process ends during the wait: the wait stops and the page is reloaded.
A wait(A::Timer timer, A action = {}) {
    action.wait = timer;
    return action;
}
// Without a retry time the page stays until the user acts, as for a certificate or repeated
// crashes. Unreachable and offline pages do pass one: 2 s for the first failure, 4 s for the
// second in a row.
A failure(FailureReason reason, const std::string& uri, std::chrono::seconds retry_in = 0s) {
    A action = cancel();
    action.load = A::Load::failure_page;
    action.reason = reason;
    action.uri = uri;
    // With zero the timer stays at cancel, so a retry left over from an earlier failure cannot
    // replace a page that waits for the user.
    if (retry_in.count() != 0) {
        action.timer = A::Timer::start;
        action.delay = retry_in;
    }
    return action;
}
// Stopped, with the timer started to run as soon as the loop is idle.
A stop_and_soon() {
    // The delay keeps its default. The decision only stops the engine's navigation and starts the
    // timer; the load itself comes with the timer's event. So "Try again" takes two events:
    // decided(kApp, true, false) gives this action, and the timer() after it gives load(kApp).
    A action = stop();
    action.timer = A::Timer::start;
    return action;
}
// The engine's own handling of the failure does not happen either.
A handled(A action) {
    // Goes with failures that the engine reports as a failed load or a bad certificate, where it
    // would otherwise go on with its own handling. Failure pages that follow a process end or a
    // timer are expected without the stop.
    action.stop = true;
    return action;
}

// The left run is taken by value and extended, so the shared runs below stay unchanged and can be
// the start of many cases.
Steps operator+(Steps steps, const Steps& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Typical runs to start from.
const Steps kShown = {E::decided(kApp, false, false), E::started(""), E::committed(kApp),
                      E::finished()};
// Ends with the failure page asked for but not yet loading, and with its first retry set to 2 s.
// Events added to this run therefore meet the state failure_requested.
const Steps kRefused = {E::decided(kApp, false, false), E::started(""),
                        E::failed(kApp, LoadError::ConnectionRefused, true)};
// Goes on through the failure page's own load. That load carries the address it stands for, kApp,
// so the machine cannot tell it from the real page by address and has to go by the order of
// events. It ends in failure_shown, with the 2 s retry still pending.
const Steps kFailureUp = kRefused + Steps{E::decided(kApp, false, false), E::started(kApp),
                                          E::committed(kApp), E::finished()};

// Ends of the page's process are counted over a sliding minute, and the third one brings the crash
// page. Ends at 0, 30 and 59 s are three within the minute, so the page waits for the user. With
// the third at 60 s, the first has just dropped out, two are left, and the page is reloaded. Waits
// that run out and ends of the whole engine go into the same count.
TEST(PageRecoveryMachine, StatesAndActionsForEachRunOfEvents) {
    // In the steps, the first flag of decided marks a reload, which is also how "Try again"
    // arrives, and the second a redirect. The flag of process_end tells whether the engine ends a
    // running navigation along with the process. The flags of network are whether it is available
    // and whether a load is under way.
    struct Case {
        const char* what;
        Steps steps;
        S state;
        A action;  // the last event's
    };
    // For runs that add a single event to a shared one: that event is the one whose action the
    // case checks.
    auto with = [](const Steps& base, E last) { return base + Steps{last}; };
    // Cases whose text starts with "..." continue an earlier run, since a case can check the
    // action of its last event only. A redirect off the web shows why the address asked for is
    // kept: after decided(kJump) and committed(kJump), a failure for a data: address gives a
    // failure page for kJump, and a retry that ends the same way waits 4 s instead of 2 s. Where
    // the page asked for about:blank itself, the same kind of failure is left to the engine.
    const Case cases[] = {
        {"a page loads", kShown, S::page, {}},
        {"a navigation is under way",
         {E::decided(kApp, false, false), E::started("")},
         S::navigating,
         {}},
        {"its commit shows the page",
         {E::decided(kApp, false, false), E::started(""), E::committed(kApp)},
         S::committed,
         cancel()},

        // Failed loads.
        {"a refused connection: the failure page, again in 2 s", kRefused, S::failure_requested,
         handled(failure(FailureReason::Unreachable, kApp, 2s))},
        {"no network", with(kShown, E::failed(kApp, LoadError::NameNotResolved, true)),
         S::failure_requested, handled(failure(FailureReason::Offline, kApp, 2s))},
        {"a cancelled load is no failure",
         with(kShown, E::failed(kApp, LoadError::Cancelled, true)),
         S::page,
         {}},
        {"a download is no failure",
         with(kShown, E::failed(kApp, LoadError::Policy, true)),
         S::page,
         {}},
        {"an address off the web is the engine's",
         kShown + Steps{E::decided("app://localhost/x", false, false), E::started(kApp),
                        E::failed("app://localhost/x", LoadError::ConnectionFailed, true)},
         S::page,
         {}},
        {"an untrusted certificate waits for the user",
         {E::decided(kApp, false, false), E::started(""), E::certificate(kApp)},
         S::failure_loading,
         handled(failure(FailureReason::NotSecure, kApp))},
        {"the failure page's own load", kRefused + Steps{E::started(kApp)}, S::failure_loading, {}},
        {"the failure page's own commit",
         kRefused + Steps{E::started(kApp), E::committed(kApp)},
         S::failure_shown,
         {}},

        // Trying again.
        {"the timer loads the address again", with(kFailureUp, E::timer()), S::failure_shown,
         load(kApp)},
        {"its load under way", kFailureUp + Steps{E::timer(), E::started(kApp)}, S::retrying, {}},
        {"a second failure waits twice as long",
         kFailureUp + Steps{E::timer(), E::started(kApp),
                            E::failed(kApp, LoadError::ConnectionRefused, true)},
         S::failure_requested, handled(failure(FailureReason::Unreachable, kApp, 4s))},
        {"a page shown again starts the delays afresh",
         kFailureUp + Steps{E::timer(), E::started(kApp), E::committed(kApp), E::finished(),
                            E::decided(kApp, false, false), E::started(kApp),
                            E::failed(kApp, LoadError::ConnectionRefused, true)},
         S::failure_requested, handled(failure(FailureReason::Unreachable, kApp, 2s))},
        {"a real page replaces the failure page",
         kFailureUp + Steps{E::timer(), E::started(kApp), E::committed(kApp)}, S::committed,
         cancel()},
        {"Try again reloads the address as soon as the loop is idle",
         with(kFailureUp, E::decided(kApp, true, false)), S::failure_shown, stop_and_soon()},
        {"... which then loads it", kFailureUp + Steps{E::decided(kApp, true, false), E::timer()},
         S::failure_shown, load(kApp)},
        {"a reload while the failure page is on its way is the engine's",
         with(kRefused, E::decided(kApp, true, false)),
         S::failure_requested,
         {}},
        {"the network back: at once", with(kFailureUp, E::network(true, false)), S::failure_shown,
         load(kApp)},
        {"the network gone", with(kFailureUp, E::network(false, false)), S::failure_shown, {}},
        {"the network back while a load is under way",
         with(kFailureUp, E::network(true, true)),
         S::failure_shown,
         {}},
        {"the network back with no failure page",
         with(kShown, E::network(true, false)),
         S::page,
         {}},
        {"the network back on the certificate page",
         Steps{E::decided(kApp, false, false), E::started(""), E::certificate(kApp),
               E::started(kApp), E::committed(kApp), E::network(true, false)},
         S::failure_shown,
         {}},

        // Where a remote page may take the window.
        {"a remote page to a local file",
         with(kShown, E::decided("file:///etc/passwd", false, false)), S::page, stop()},
        {"a remote page to about:blank",
         with(kShown, E::decided("about:blank", false, false)),
         S::page,
         {}},
        {"a remote page to the local origin: the engine's rule",
         with(kShown, E::decided("app://localhost/", false, false)),
         S::page,
         {}},
        {"a local page goes where the engine lets it",
         Steps{E::decided("app://localhost/", false, false), E::started(""),
               E::committed("app://localhost/"), E::finished(),
               E::decided("file:///etc/passwd", false, false)},
         S::page,
         {}},
        {"a redirect away from the web",
         kShown + Steps{E::decided(kJump, false, false), E::started(kApp),
                        E::decided("file:///etc/hostname", false, true)},
         S::navigating, stop_and_soon()},
        {"... ends on the failure page for the address that redirected",
         kShown + Steps{E::decided(kJump, false, false), E::started(kApp),
                        E::decided("file:///etc/hostname", false, true), E::timer()},
         S::failure_loading, failure(FailureReason::Unreachable, kJump, 2s)},

        // A server's redirect off the web: the engine commits the address asked for, then fails.
        {"to data:",
         kShown + Steps{E::decided(kJump, false, false), E::started(kApp), E::committed(kJump),
                        E::failed("data:text/html,x", LoadError::Policy, true)},
         S::failure_requested, handled(failure(FailureReason::Unreachable, kJump, 2s))},
        {"to about:blank",
         kShown + Steps{E::decided(kJump, false, false), E::started(kApp), E::committed(kJump),
                        E::failed("about:blank", LoadError::Policy, true)},
         S::failure_requested, handled(failure(FailureReason::Unreachable, kJump, 2s))},
        {"again on the retry: the delays keep growing",
         kShown + Steps{E::decided(kJump, false, false), E::started(kApp), E::committed(kJump),
                        E::failed("data:text/html,x", LoadError::Policy, true), E::started(kJump),
                        E::committed(kJump), E::finished(), E::timer(), E::started(kJump),
                        E::committed(kJump),
                        E::failed("data:text/html,x", LoadError::Policy, true)},
         S::failure_requested, handled(failure(FailureReason::Unreachable, kJump, 4s))},
        {"a page that asks for about:blank itself is the engine's",
         kShown + Steps{E::decided("about:blank", false, false), E::started(kApp),
                        E::failed("about:blank", LoadError::Policy, true)},
         S::page,
         {}},

        // The page's process ends.
        {"during a navigation the engine ends it for",
         kShown +
             Steps{E::decided(kJump, false, false), E::started(kApp), E::process_end(kT0, true)},
         S::failure_requested, failure(FailureReason::Unreachable, kJump, 2s)},
        {"during a navigation, where the engine does not end it for one",
         kShown +
             Steps{E::decided(kJump, false, false), E::started(kApp), E::process_end(kT0, false)},
         S::navigating, reload(kApp)},
        {"once: the page is reloaded", with(kShown, E::process_end(kT0, true)), S::page,
         reload(kApp)},
        {"again before the reload has committed: a crash, not that load's failure",
         kShown + Steps{E::process_end(kT0, true), E::decided(kApp, false, false), E::started(kApp),
                        E::process_end(kT0 + 1s, true)},
         S::navigating, reload(kApp)},
        {"... and the third the failure page waits for the user",
         kShown + Steps{E::process_end(kT0, true), E::decided(kApp, false, false), E::started(kApp),
                        E::process_end(kT0 + 1s, true), E::decided(kApp, false, false),
                        E::started(kApp), E::process_end(kT0 + 2s, true)},
         S::failure_loading, failure(FailureReason::Crashed, kApp)},
        {"once the reload has shown the page, a navigation's own end is its failure again",
         kShown + Steps{E::process_end(kT0, true), E::started(kApp), E::committed(kApp),
                        E::finished(), E::decided(kJump, false, false), E::started(kApp),
                        E::process_end(kT0 + 1s, true)},
         S::failure_requested, failure(FailureReason::Unreachable, kJump, 2s)},
        {"... and of a retry under the failure page",
         kFailureUp + Steps{E::timer(), E::started(kApp), E::process_end(kT0, true)},
         S::failure_requested, failure(FailureReason::Unreachable, kApp, 4s)},
        {"twice within a minute: reloaded",
         kShown + Steps{E::process_end(kT0, true), E::process_end(kT0 + 30s, true)}, S::page,
         reload(kApp)},
        {"three times within a minute: the failure page waits for the user",
         kShown + Steps{E::process_end(kT0, true), E::process_end(kT0 + 30s, true),
                        E::process_end(kT0 + 59s, true)},
         S::failure_requested, failure(FailureReason::Crashed, kApp)},
        {"three times in more than a minute: reloaded",
         kShown + Steps{E::process_end(kT0, true), E::process_end(kT0 + 30s, true),
                        E::process_end(kT0 + 60s, true)},
         S::page, reload(kApp)},
        {"under the failure page: its address is reloaded",
         with(kFailureUp, E::process_end(kT0, true)), S::failure_shown, load(kApp)},
        {"before the failure page has loaded: its address loads again, as the retry",
         with(kRefused, E::process_end(kT0, true)), S::failure_shown, load(kApp)},
        {"... which fails like a retry",
         kRefused + Steps{E::process_end(kT0, true), E::started(kApp),
                          E::failed(kApp, LoadError::ConnectionRefused, true)},
         S::failure_requested, handled(failure(FailureReason::Unreachable, kApp, 4s))},
        {"... or shows the page",
         kRefused +
             Steps{E::process_end(kT0, true), E::started(kApp), E::committed(kApp), E::finished()},
         S::page,
         {}},
        {"before the first page has committed: its address is loaded",
         Steps{E::decided(kApp, false, false), E::started(""), E::process_end(kT0, false)},
         S::navigating, load(kApp)},
        {"before any page", Steps{E::process_end(kT0, true)}, S::page, {}},

        // A page that stops answering gets a while before it counts as ended.
        {"it stops answering: the wait starts", with(kShown, E::unresponsive()), S::page,
         wait(A::Timer::start)},
        {"said again: the one wait goes on",
         kShown + Steps{E::unresponsive(), E::unresponsive()},
         S::page,
         {}},
        {"it answers: the wait ends", kShown + Steps{E::unresponsive(), E::answered()}, S::page,
         wait(A::Timer::cancel)},
        {"an answer with no wait", with(kShown, E::answered()), S::page, {}},
        {"the wait over: reloaded", kShown + Steps{E::unresponsive(), E::wait_end(kT0)}, S::page,
         reload(kApp)},
        {"... and counted with the ends of its process",
         kShown + Steps{E::process_end(kT0, false), E::process_end(kT0 + 1s, false),
                        E::unresponsive(), E::wait_end(kT0 + 6s)},
         S::failure_requested, failure(FailureReason::Crashed, kApp)},
        {"its process ends meanwhile: the wait ends with it",
         kShown + Steps{E::unresponsive(), E::process_end(kT0, false)}, S::page,
         wait(A::Timer::cancel, reload(kApp))},
        {"a wait that was cancelled does nothing",
         kShown + Steps{E::unresponsive(), E::answered(), E::wait_end(kT0)},
         S::page,
         {}},

        // The program's own navigations.
        {"to a local file from a remote page: the program's",
         with(kShown, E::program_navigation("file:///C:/x.html")),
         S::page,
         {}},
        {"from the failure page: no Try again, and it loads as the retry",
         kFailureUp + Steps{E::program_navigation(kApp), E::started("")},
         S::retrying,
         {}},

        // The engine's whole instance ends, and its successor starts.
        {"the engine ends: both timers stop",
         kFailureUp + Steps{E::unresponsive(), E::engine_end(kT0)}, S::failure_shown,
         wait(A::Timer::cancel, cancel())},
        {"its successor opens the page the user was on",
         kShown + Steps{E::decided(kJump, false, false), E::started(""), E::engine_end(kT0),
                        E::engine_restart(kJump)},
         S::page, open(kApp)},
        {"... the address asked for before any page",
         Steps{E::decided(kApp, false, false), E::started(""), E::engine_end(kT0),
               E::engine_restart(kJump)},
         S::page, open(kJump)},
        {"... the address the failure page stands for",
         kFailureUp + Steps{E::engine_end(kT0), E::engine_restart(kJump)}, S::failure_shown,
         open(kApp)},
        {"... which then loads as the retry",
         kFailureUp + Steps{E::engine_end(kT0), E::engine_restart(kJump), E::started(""),
                            E::committed(kApp), E::finished()},
         S::page,
         {}},
        {"three quick ends: the failure page waits for the user",
         kShown + Steps{E::engine_end(kT0), E::engine_restart(""), E::engine_end(kT0 + 1s),
                        E::engine_restart(""), E::engine_end(kT0 + 2s), E::engine_restart("")},
         S::failure_requested, failure(FailureReason::Crashed, kApp)},
        {"a quick end after the page's process ended twice counts with them",
         kShown + Steps{E::process_end(kT0, false), E::process_end(kT0 + 1s, false),
                        E::engine_end(kT0 + 2s), E::engine_restart("")},
         S::failure_requested, failure(FailureReason::Crashed, kApp)},
        {"a timer nobody started", Steps{E::timer()}, S::page, {}},
    };
    // A process end during a navigation has two readings. Normally, if the engine ends the
    // navigation too, it is that navigation's failure: Unreachable, with a retry. While the reload
    // after a crash has not committed, it is one more crash, or else a page that crashes on
    // loading would be retried without end. Once the reload has shown its page, the first reading
    // holds again.
    for (const Case& c : cases) {
        // A new machine for every case, since the crash count, the retry delay and the last
        // address live in it and would leak into the next run. Addresses with the scheme given
        // here are the program's own pages, and everything else on the web is remote.
        PageRecoveryMachine machine("app");
        A last;
        // Each step overwrites the action before it, so a wrong action in the middle of a run
        // shows only in a case that ends there, or through the state it leads to.
        for (const E& step : c.steps)
            last = machine.on(step);
        EXPECT_EQ(machine.state(), c.state) << c.what;
        EXPECT_EQ(last, c.action) << c.what << ": load " << static_cast<int>(last.load) << " "
                                  << last.uri << " timer " << static_cast<int>(last.timer) << " "
                                  << last.delay.count() << " wait " << static_cast<int>(last.wait)
                                  << " stop " << last.stop;
    }
}

// Events of the load the crash page replaced may still come once the crash page was asked for.
// Its failure may come before the crash page's own load starts or while it loads (the engine
// reports the old load's end after the program started the new one); its commit only before,
// since a document cannot commit once the next load has started. None of them may change what
// the window shows.
TEST(PageRecoveryMachine, TheCrashPageOutlivesTheEndOfTheLoadItReplaced) {
    // The page's process ends a third time while the page it was reloaded on is still loading.
    const Steps asked = kShown + Steps{E::process_end(kT0, true),
                                       E::started(kApp),
                                       E::committed(kApp),
                                       E::finished(),
                                       E::process_end(kT0 + 1s, true),
                                       E::started(kApp),
                                       E::committed(kApp),
                                       E::process_end(kT0 + 2s, true)};
    // The run above makes the third process end come after the last reload's commit but before its
    // finish. That load therefore still has an end to report, and the late events below are the
    // forms it can take.
    struct Case {
        const char* what;
        Steps late;
        bool while_loading = true;  // also while the crash page loads
    };
    // Only the last row holds a commit, so only that one is limited to the time before the crash
    // page starts loading. The late commit and the crash page's own both carry kApp: what tells
    // them apart is whether a start came in between.
    const Case cases[] = {
        {"its load fails: refused", {E::failed(kApp, LoadError::ConnectionRefused, true)}},
        {"its load fails: no network", {E::failed(kApp, LoadError::NameNotResolved, false)}},
        {"its load fails: other", {E::failed(kApp, LoadError::Other, true)}},
        {"its load is cancelled", {E::failed(kApp, LoadError::Cancelled, true)}},
        {"its redirect off the web fails", {E::failed("about:blank", LoadError::Policy, true)}},
        {"its load finishes", {E::finished()}},
        {"its load commits, then fails",
         {E::committed(kApp), E::failed(kApp, LoadError::ConnectionFailed, true)},
         false},
    };
    // Each row runs with its late events before the crash page's start and, unless the row
    // excludes it, after it: six rows twice and the last one once, 13 runs in all.
    for (const bool crash_page_started : {false, true}) {
        for (const Case& c : cases) {
            if (crash_page_started && !c.while_loading)
                continue;
            const std::string what =
                std::string(c.what) + (crash_page_started ? ", while the crash page loads"
                                                          : ", before the crash page loads");
            PageRecoveryMachine machine("app");
            A last;
            for (const E& step : asked)
                last = machine.on(step);
            // The checks below mean something only once the crash page has been asked for without
            // a retry, so a mismatch here ends the test.
            ASSERT_EQ(last, failure(FailureReason::Crashed, kApp)) << what;
            // The start of the crash page's load goes in exactly once, on one side of the late
            // events or the other. For the refused load the two orders are started, failed,
            // committed, finished and failed, started, committed, finished.
            Steps rest = crash_page_started ? Steps{E::started(kApp)} : Steps{};
            rest = rest + c.late;
            if (!crash_page_started)
                rest.push_back(E::started(kApp));
            rest = rest + Steps{E::committed(kApp), E::finished()};
            // Unlike in the table above, the action of every step is checked, since a single wrong
            // load or timer on the way would take the crash page down even if the final state
            // looked right.
            for (const E& step : rest) {
                const A action = machine.on(step);
                // Rules out a second failure page as well as a reload: a late "refused" must not
                // turn the crash page into an Unreachable one.
                EXPECT_EQ(action.load, A::Load::none) << what;
                // Keeping or cancelling the timer are both fine. Starting it is not, because its
                // event would load the address and so remove a page that is meant to wait for the
                // user.
                EXPECT_NE(action.timer, A::Timer::start) << what << ": no retry by itself";
                // Nor does the engine's own error page take the crash page's place.
                if (step.kind == E::Kind::load_failed && step.error != LoadError::Cancelled &&
                    step.error != LoadError::Policy) {
                    // Cancelled and Policy are left out of this check because the machine does not
                    // take them as failures by themselves: on a shown page the table expects no
                    // action for them, and so no stop.
                    EXPECT_TRUE(action.stop) << what;
                }
            }
            // Reached through the crash page's own commit. A late event mistaken for part of that
            // load would leave the machine in another state, such as committed or page.
            EXPECT_EQ(machine.state(), S::failure_shown) << what;
            // Still the crash page: a network that comes back loads nothing, "Try again" loads the
            // address.
            EXPECT_EQ(machine.on(E::network(true, false)), A{}) << what;
            // Comes after the network check because it starts the timer that the next line lets
            // run out. It also shows that the address to load has survived the late events, even
            // the one that named about:blank.
            EXPECT_EQ(machine.on(E::decided(kApp, true, false)), stop_and_soon()) << what;
            // The first load since the crash page was asked for, and it comes from the user's
            // request, not from a retry.
            EXPECT_EQ(machine.on(E::timer()), load(kApp)) << what;
        }
    }
}

}  // namespace
}  // namespace runtime
