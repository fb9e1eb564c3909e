// The profile and the life of the process: which folders hold the profile, what two starts on one
// profile do, that the page's last storage write survives any close, and that the exit waits only
// for the engine's own helper processes.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort a figure. The result is cut
// to whole milliseconds and goes only into the printed figures; no test passes or fails by it.
long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The hosted pages served from a folder of the test's own, so a test can add files the pages wait
// for.
class Profile : public EndToEnd {
protected:
    // The base class is built before the members, so home() can be used here, and the site folder
    // is filled before the server that serves it is constructed.
    Profile() : server_(prepare_site(home())) {}

    // Static because it runs while server_ is still being initialized. The copy is flat: copy_file
    // throws on a subfolder, and also on a file that already exists, so the hosted folder must
    // hold plain files only and home() must be fresh for each test.
    static std::string prepare_site(const std::string& home) {
        std::string site = home + "/site";
        std::filesystem::create_directories(site);
        for (const auto& page : std::filesystem::directory_iterator(e2e::hosted_dir())) {
            std::filesystem::copy_file(page.path(), site + "/" + page.path().filename().string());
        }
        return site;
    }

    // Lets the page wait for `/go-<name>-<step>` take its next step.
    void go(const std::string& name, int step) const {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when go() returns. go("ab", 1) creates site/go-ab-1.
        std::ofstream(home() + "/site/go-" + name + "-" + std::to_string(step)) << "go";
    }

    // Each start within a test gets its own `output` name, which keeps the texts of the processes
    // apart, while the launch log is shared by every start in the same home(). Options in `extra`
    // follow the fixed ones.
    std::unique_ptr<ChildProcess> start(const std::string& url,
                                        const std::map<std::string, std::string>& environment,
                                        const std::string& output,
                                        std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {e2e::test_app(), "--url", url, "--launch-log",
                                         launch_log()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(argv, environment, home() + "/" + output);
    }

    // The windows titled Zemtora once there are `count` of them.
    std::vector<unsigned long> wait_windows(std::size_t count) {
        // Looks up to 300 times with 100 ms between looks, so about 30 s. The match is exact,
        // which lets it wait for a window to go as well as to come. On a timeout it returns the
        // last list seen, so callers have to check the size.
        std::vector<unsigned long> found;
        for (int i = 0; i < 300 && found.size() != count; ++i) {
            found = x11_.windows("Zemtora");
            if (found.size() != count)
                std::this_thread::sleep_for(100ms);
        }
        return found;
    }

    // The processes are locals of the test bodies and so are gone before this member is destroyed:
    // the server outlives the pages that report to it.
    LoopbackServer server_;
};

// Runs the program twice with relative XDG folders. The first run stores a value and the second
// must read it back, which shows that both settled on the same default profile; afterwards nothing
// may exist under the relative names.
TEST_F(Profile, RelativeXdgFoldersAreIgnoredForTheDefaults) {
    std::random_device random;
    // A random suffix keeps folders left in the working folder by an earlier run from being taken
    // for ones this run created.
    const std::string leaf = std::to_string(random());
    auto environment = this->environment();
    environment["XDG_DATA_HOME"] = "relative-data-" + leaf;
    environment["XDG_CACHE_HOME"] = "relative-cache-" + leaf;
    environment["XDG_CONFIG_HOME"] = "relative-config-" + leaf;
    const auto working = std::filesystem::current_path();

    for (const char* run : {"write", "read"}) {
        auto app = start(
            server_.origin() + "/storage.html" + (std::string(run) == "write" ? "?write" : ""),
            environment, run);
        // The page reports once it has dealt with its storage, so the window is not closed before
        // the value was written or read.
        const auto report = server_.wait_report("storage", 60s);
        ASSERT_TRUE(report) << app->stderr_text();
        if (std::string(run) == "read") {
            EXPECT_EQ((*report)["stored"], "kept") << "the default profile is used again";
        }
        const auto window = x11_.find_window("Zemtora", 30s);
        ASSERT_TRUE(window);
        // The first run must have ended before the second begins; otherwise the second would hand
        // over to it and not open the profile itself.
        EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
    }
    // A relative path could be resolved against the test's own working folder or against the app
    // folder under home(), so both places are checked for each of the three names.
    for (const char* relative : {"relative-data-", "relative-cache-", "relative-config-"}) {
        EXPECT_FALSE(std::filesystem::exists(working / (relative + leaf)))
            << relative << " used as given";
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::path(home()) / "app" / (relative + leaf)));
    }
    EXPECT_TRUE(std::filesystem::is_directory(home() + "/.local/share/com.zemtora.desktop"));
    EXPECT_TRUE(
        std::filesystem::exists(home() + "/.local/share/com.zemtora.desktop/cookies.sqlite"));
}

// Windows and web views the first start's probe has seen that are not finalized yet, once
// `done` holds for them (or the last look, after 30 s).
json unfinalized_once(const std::string& probe, const std::function<bool(const json&)>& done) {
    // Stays null until a state with an "unfinalized" entry has been read. After that it holds the
    // newest counts, which are returned on a timeout so that the caller's check can show what was
    // really there.
    json last;
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(probe);
        // With exceptions turned off, a probe file that does not exist yet gives a discarded
        // value, which is not an object, and the loop simply looks again. The probe replaces its
        // file by a rename, so a read does not meet a half-written state.
        const json state = json::parse(in, nullptr, false);
        if (state.is_object() && state.contains("unfinalized")) {
            last = state["unfinalized"];
            if (done(last))
                return last;
        }
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

// Takes the counts with one window as the baseline, then three times hands a window over, closes
// it and waits for the counts to return to that baseline. The web view count goes 1, 2, 1 in each
// round. Comparing every round with the same baseline means that a leak cannot be hidden by the
// round before it.
TEST_F(Profile, AHandedOverWindowThatClosesGoesWithItsWebView) {
    const std::string url = server_.origin() + "/storage.html";
    const std::string probe = home() + "/probe.json";
    // Only this start gets a probe: the later starts end after handing over, and their windows
    // live in this process.
    auto first = start(url, environment(), "first", {"--probe", probe});
    ASSERT_TRUE(server_.wait_report("storage", 60s)) << first->stderr_text();
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one) << first->stderr_text();
    const json alone =
        unfinalized_once(probe, [](const json& seen) { return seen["web_views"] == 1; });
    ASSERT_EQ(alone["web_views"], 1);

    // Each handed-over window, once closed, leaves nothing of its own behind: no reference to its
    // window or its web view outlives the close.
    for (int round = 1; round <= 3; ++round) {
        auto second = start(url, environment(), "second-" + std::to_string(round));
        // An exit code of 0 means the start was handed over. The report awaited next therefore
        // comes from a page in the first process, which is why a failure prints the first one's
        // stderr.
        EXPECT_EQ(second->wait(30s), 0) << second->stderr_text();
        ASSERT_TRUE(server_.wait_report("storage", 60s)) << first->stderr_text();
        const auto both = wait_windows(2);
        ASSERT_EQ(both.size(), 2U);
        const json open =
            unfinalized_once(probe, [](const json& seen) { return seen["web_views"] == 2; });
        ASSERT_EQ(open["web_views"], 2) << "the probe never saw the handed-over web view";
        // The list has no promised order, so the new window is found as the one whose id differs
        // from the first.
        x11_.close(both[0] == *one ? both[1] : both[0]);
        EXPECT_EQ(wait_windows(1).size(), 1U);
        // Compares the whole object, windows and web views together. Finalizing may come some time
        // after the window has left the screen, so this polls and does not look just once.
        const json closed =
            unfinalized_once(probe, [&](const json& seen) { return seen == alone; });
        EXPECT_EQ(closed, alone) << "round " << round;
    }
    EXPECT_EQ(close_and_wait(x11_, *one, *first), 0);
}

// Runs both starts with file locking replaced by the preloaded library. The first must warn and
// still open, and the second must still find it and hand over although no lock can tell it that
// the profile is in use.
TEST_F(Profile, AFolderThatTakesNoLocksRunsWithAWarningAndStillHandsOver) {
    auto env = environment();
    env["LD_PRELOAD"] = e2e::no_file_locks_library();
    // In the sanitizer build the sanitizer's runtime wants to be the first library; the preloaded
    // one is plain C that only replaces flock, so that order check is relaxed for this start.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Options are separated by colons, so a value already set is kept and this one is appended:
    // "a=1" becomes "a=1:verify_asan_link_order=0". If the variable is unset or empty, no leading
    // colon is written.
    env["ASAN_OPTIONS"] = (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":"
                                                                      : std::string()) +
                          "verify_asan_link_order=0";
    const std::string url = server_.origin() + "/storage.html";
    auto first = start(url, env, "first");
    ASSERT_TRUE(server_.wait_report("storage", 60s)) << first->stderr_text();
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one) << first->stderr_text();
    EXPECT_NE(first->stderr_text().find("warning: cannot lock"), std::string::npos)
        << first->stderr_text();

    // The running instance still answers a second start, which opens its window there.
    auto second = start(url, env, "second");
    EXPECT_EQ(second->wait(30s), 0) << second->stderr_text();
    EXPECT_EQ(wait_windows(2).size(), 2U);
    // Closing the first window must leave the handed-over one open. Only when that one closes too
    // does the process end.
    x11_.close(*one);
    const auto rest = wait_windows(1);
    ASSERT_EQ(rest.size(), 1U);
    EXPECT_EQ(close_and_wait(x11_, rest[0], *first), 0);
}

enum class CloseOrder { FirstWindowFirst, SecondWindowFirst, BothAtOnce };

// Runs the same two-window scenario once for each order of closing.
class TwoStarts : public Profile, public ::testing::WithParamInterface<CloseOrder> {};

// Two pages in one process write in turns, the windows close in the given order, and a fresh
// process then reads the profile. All four writes, two by each page, must be there.
TEST_P(TwoStarts, KeepEveryWriteOfBothWhateverTheOrderOfClosing) {
    const std::string url = server_.origin() + "/keys.html?steps=2";
    auto first = start(url, environment(), "first");
    const auto first_ready = server_.wait_report("keys", 60s);
    ASSERT_TRUE(first_ready) << first->stderr_text();
    // The page names itself in its first report. That name selects its go files and is the start
    // of its storage keys.
    const std::string one_name = (*first_ready)["name"];
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one);

    // The second start finds the profile held: its window opens in the running instance and it
    // ends.
    const auto second_started = Clock::now();
    auto second = start(url, environment(), "second");
    EXPECT_EQ(second->wait(30s), 0) << second->stderr_text();
    std::cout << "[ figure ] the second start handed over and ended after "
              << elapsed_ms(second_started) << " ms\n";
    // The first page's ready report has already been taken, so the next "keys" report is that of
    // the handed-over page.
    const auto second_ready = server_.wait_report("keys", 60s);
    ASSERT_TRUE(second_ready) << first->stderr_text();
    const std::string two_name = (*second_ready)["name"];
    const auto both = wait_windows(2);
    ASSERT_EQ(both.size(), 2U);
    const unsigned long two = both[0] == *one ? both[1] : both[0];

    // Interleaved writes: one, two, one, two.
    for (int step = 1; step <= 2; ++step) {
        // Each write is released only after the one before it was reported, which makes the order
        // certain. Checking name and step also shows that the other page did not move on the same
        // go file.
        for (const auto& name : {one_name, two_name}) {
            go(name, step);
            const auto written = server_.wait_report("keys", 30s);
            ASSERT_TRUE(written);
            EXPECT_EQ((*written)["name"], name);
            EXPECT_EQ((*written)["step"], step);
        }
    }

    switch (GetParam()) {
        case CloseOrder::FirstWindowFirst:
        case CloseOrder::SecondWindowFirst: {
            const bool first_first = GetParam() == CloseOrder::FirstWindowFirst;
            x11_.close(first_first ? *one : two);
            EXPECT_EQ(wait_windows(1).size(), 1U);
            // No value from wait() means that the process was still running after 300 ms.
            EXPECT_EQ(first->wait(300ms), std::nullopt)
                << "closing one window must not end the other";
            x11_.close(first_first ? two : *one);
            break;
        }
        // No wait between the two closes: the second may arrive while the program is still dealing
        // with the first.
        case CloseOrder::BothAtOnce:
            x11_.close(*one);
            x11_.close(two);
            break;
    }
    // The process has to be gone before the reader starts, or the reader would be handed over to
    // it and would not show what reached the disk.
    EXPECT_EQ(first->wait(30s), 0) << first->stderr_text();

    auto reader = start(server_.origin() + "/keys.html?name=reader", environment(), "reader");
    const auto read = server_.wait_report("keys", 60s);
    ASSERT_TRUE(read) << reader->stderr_text();
    // Keys are the page's name plus the step, so a page named "ab" must have left "ab-1" and
    // "ab-2".
    for (const auto& name : {one_name, two_name}) {
        for (const char* step : {"-1", "-2"})
            EXPECT_EQ((*read)["stored"][name + step], "written") << name << step;
    }
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    EXPECT_EQ(close_and_wait(x11_, *window, *reader), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoStarts,
                         ::testing::Values(CloseOrder::FirstWindowFirst,
                                           CloseOrder::SecondWindowFirst, CloseOrder::BothAtOnce),
                         [](const auto& order) {
                             // These names replace the bare index in the test's name, so a failure
                             // shows which order it belongs to. The test library accepts only
                             // letters, digits and underscores here.
                             switch (order.param) {
                                 case CloseOrder::FirstWindowFirst:
                                     return std::string("FirstWindowFirst");
                                 case CloseOrder::SecondWindowFirst:
                                     return std::string("SecondWindowFirst");
                                 case CloseOrder::BothAtOnce:
                                     return std::string("BothAtOnce");
                             }
                             return std::string();
                         });

// The instance's socket, as a later start finds it.
std::optional<std::string> instance_socket(const std::string& home) {
    // With an error code, a folder that does not exist yields an empty iteration and not an
    // exception, so the caller gets nullopt.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(home + "/runtime/com.zemtora.desktop", error)) {
        if (entry.path().filename().string().starts_with("instance-"))
            return entry.path().string();
    }
    return std::nullopt;
}

// Returns a connected descriptor that the caller must close, or -1 when nobody accepts connections
// at the path.
int connect_to(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Bounded by the size of sun_path and always terminated with a null byte.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Kills an instance so that it cannot clean up, then checks that the next one takes over the
// profile and the socket path, still answers a real start while other peers crowd the socket, and
// removes the socket when it ends normally.
TEST_F(Profile, ACrashedInstanceLeavesNothingInTheWayOfTheNextStart) {
    const std::string url = server_.origin() + "/keys.html";
    auto crashed = start(url, environment(), "crashed");
    ASSERT_TRUE(server_.wait_report("keys", 60s)) << crashed->stderr_text();
    ASSERT_TRUE(x11_.find_window("Zemtora", 30s));
    const auto socket_path = instance_socket(home());
    ASSERT_TRUE(socket_path);
    // SIGKILL cannot be caught, so no exit code of the program runs and the socket file stays.
    kill(crashed->pid(), SIGKILL);
    // A death by signal is reported in the manner of the shell, as 128 plus the signal number: 137
    // for SIGKILL.
    EXPECT_EQ(crashed->wait(10s), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(*socket_path)) << "the crash leaves its socket file behind";

    // The next start holds the profile itself and serves a new socket at the same place.
    auto next = start(url, environment(), "next");
    ASSERT_TRUE(server_.wait_report("keys", 60s)) << next->stderr_text();
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    // Still running after its page has reported: it holds the profile itself, whereas a start that
    // hands over ends.
    EXPECT_EQ(next->wait(300ms), std::nullopt);
    // The old file alone would satisfy a check for existence; only a connection shows that someone
    // is listening behind it.
    const int probe = connect_to(*socket_path);
    EXPECT_GE(probe, 0) << "the new holder listens";
    if (probe >= 0)
        close(probe);

    // Peers that hold a connection open or send junk cost the holder nothing lasting: a real
    // later start is still answered.
    std::vector<int> idle;
    // A failed attempt is stored as -1 and skipped when the descriptors are closed.
    for (int i = 0; i < 8; ++i)
        idle.push_back(connect_to(*socket_path));
    const int junk = connect_to(*socket_path);
    if (junk >= 0) {
        // One MiB of junk. MSG_NOSIGNAL prevents a SIGPIPE from ending the test if the holder
        // hangs up, and MSG_DONTWAIT prevents it from blocking on a full buffer. How much gets
        // through does not matter, so the result is dropped.
        const std::string flood(1 << 20, 'x');
        (void)send(junk, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    const auto asked = Clock::now();
    auto later = start(url, environment(), "later");
    EXPECT_EQ(later->wait(30s), 0) << later->stderr_text();
    std::cout << "[ figure ] handover with 8 idle peers and a junk peer: " << elapsed_ms(asked)
              << " ms\n";
    ASSERT_TRUE(server_.wait_report("keys", 60s));
    EXPECT_EQ(wait_windows(2).size(), 2U);
    // The idle connections are kept until the later start has been served; closing them earlier
    // would remove the condition being tested.
    for (const int fd : idle) {
        if (fd >= 0)
            close(fd);
    }
    if (junk >= 0)
        close(junk);
    for (const auto shown : x11_.windows("Zemtora"))
        x11_.close(shown);
    EXPECT_EQ(next->wait(30s), 0) << next->stderr_text();
    EXPECT_FALSE(std::filesystem::exists(*socket_path))
        << "an instance that ends takes its socket away";
}

// A window titled like the program's that is none of `known`, once one shows on `x11`'s display.
std::optional<unsigned long> wait_new_window(X11Client& x11,
                                             const std::vector<unsigned long>& known,
                                             std::chrono::milliseconds timeout) {
    // The loop tests the deadline after a look, so even a zero timeout looks once. `known` must
    // list every matching window already open, or an old one is returned as new.
    const auto deadline = Clock::now() + timeout;
    do {
        for (const auto window : x11.windows("Zemtora")) {
            if (std::find(known.begin(), known.end(), window) == known.end())
                return window;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

TEST_F(Profile, AStartOnAnotherDisplayIsToldSoThereAndOpensNothingOnTheFirst) {
    const std::string url = server_.origin() + "/storage.html";
    auto first = start(url, environment(), "first");
    ASSERT_TRUE(server_.wait_report("storage", 60s)) << first->stderr_text();
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one);

    // Another session of the same user: its own display, the same runtime folder and profile.
    const VirtualDisplay other_display;
    // Declared after the display it connects to, so it is destroyed first and disconnects while
    // that display still exists.
    X11Client other(other_display.name());
    auto env = environment();
    env["DISPLAY"] = other_display.name();
    auto second = start(url, env, "second");
    // The message window carries the same title as the program's main window, so the usual search
    // finds it on the second display.
    const auto told = other.find_window("Zemtora", 30s);
    ASSERT_TRUE(told) << "no message on the second display\n" << second->stderr_text();
    EXPECT_EQ(second->wait(300ms), std::nullopt) << "the message waits for the user";
    EXPECT_EQ(x11_.windows("Zemtora").size(), 1U) << "no window on the first display";

    other.close(*told);
    // Closing the message ends this start with 101, unlike the 0 of a start that was handed over,
    // and the reason also goes to stderr.
    EXPECT_EQ(second->wait(20s), 101);
    EXPECT_NE(second->stderr_text().find("another display"), std::string::npos)
        << second->stderr_text();
    EXPECT_EQ(first->wait(300ms), std::nullopt);
    EXPECT_EQ(x11_.windows("Zemtora").size(), 1U);
    EXPECT_EQ(close_and_wait(x11_, *one, *first), 0);
}

// Stops the first process with a signal and answers the resulting message in both ways: waiting,
// which must end in exactly one handed-over window once the process runs again, and quitting,
// which must leave no window behind.
TEST_F(Profile, AStoppedInstanceIsReportedAndTheUsersAnswerIsHeard) {
    const std::string url = server_.origin() + "/storage.html";
    auto first = start(url, environment(), "first");
    ASSERT_TRUE(server_.wait_report("storage", 60s)) << first->stderr_text();
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one);
    // A stopped process still exists and keeps its descriptors open, so it differs from a crashed
    // one: the profile stays in use, but nothing answers.
    kill(first->pid(), SIGSTOP);

    const auto asked = Clock::now();
    auto second = start(url, environment(), "second");
    const auto dialog = wait_new_window(x11_, {*one}, 30s);
    ASSERT_TRUE(dialog) << second->stderr_text();
    std::cout << "[ figure ] the not-responding message showed " << elapsed_ms(asked)
              << " ms after the start\n";

    // Wait (the default answer) while the instance is still stopped: asked again, told again.
    x11_.focus(*dialog);
    x11_.press_key("Return");
    // The answered dialog is listed as known because it may still be on the screen for a moment
    // and must not be taken for the new one.
    const auto again = wait_new_window(x11_, {*one, *dialog}, 30s);
    ASSERT_TRUE(again) << second->stderr_text();
    EXPECT_EQ(second->wait(100ms), std::nullopt);

    // The instance runs again; waiting once more hands the start over, and the requests of the
    // attempts given up on open nothing.
    kill(first->pid(), SIGCONT);
    x11_.focus(*again);
    x11_.press_key("Return");
    EXPECT_EQ(second->wait(30s), 0) << second->stderr_text();
    ASSERT_TRUE(server_.wait_report("storage", 60s));
    // The second start has asked several times by now, yet the total must be two windows: the
    // first one and a single handed-over one.
    const auto handed = wait_windows(2);
    EXPECT_EQ(handed.size(), 2U);

    // Quit: the start ends and nothing opens later.
    kill(first->pid(), SIGSTOP);
    auto third = start(url, environment(), "third");
    const auto quit = wait_new_window(x11_, handed, 30s);
    ASSERT_TRUE(quit) << third->stderr_text();
    // Closing the dialog is the answer for quitting, where Return chose to wait.
    x11_.close(*quit);
    EXPECT_EQ(third->wait(20s), 101);
    EXPECT_NE(third->stderr_text().find("does not answer"), std::string::npos)
        << third->stderr_text();
    kill(first->pid(), SIGCONT);
    // A later start is served after the quit one's request: one window more, not two.
    auto fourth = start(url, environment(), "fourth");
    EXPECT_EQ(fourth->wait(30s), 0) << fourth->stderr_text();
    ASSERT_TRUE(server_.wait_report("storage", 60s));
    // The three are the first window, the second start's and the fourth's. A window for the third
    // start, which quit, would make four.
    EXPECT_EQ(wait_windows(3).size(), 3U) << "a window opened for the start that quit";
    for (const auto shown : x11_.windows("Zemtora"))
        x11_.close(shown);
    EXPECT_EQ(first->wait(30s), 0) << first->stderr_text();
}

enum class SocketFolder { TooLongWithNoRuntimeFolder, ASymlink };

// Runs the handover once for each of two places where the usual socket path cannot be used as it
// is.
class SocketPlace : public Profile, public ::testing::WithParamInterface<SocketFolder> {};

TEST_P(SocketPlace, TwoStartsStillHandOver) {
    auto env = environment();
    std::string socket_folder = home() + "/elsewhere";
    if (GetParam() == SocketFolder::TooLongWithNoRuntimeFolder) {
        // With no runtime folder the socket goes under the cache folder, here too deep for a
        // socket address.
        env["XDG_RUNTIME_DIR"] = "";
        // The two folder names and the slash between them alone take 121 characters, more than the
        // 108 bytes that a Unix socket address has for its path on Linux.
        env["XDG_CACHE_HOME"] = home() + "/" + std::string(60, 'c') + "/" + std::string(60, 'c');
        socket_folder = env["XDG_CACHE_HOME"] + "/com.zemtora.desktop";
    } else {
        // The target is a real folder open to its owner only, so the symlink itself is the one
        // unusual thing about it. The link takes the place of the program's folder under
        // home()/runtime, which must already exist.
        std::filesystem::create_directories(home() + "/elsewhere");
        std::filesystem::permissions(home() + "/elsewhere", std::filesystem::perms::owner_all);
        std::filesystem::create_directory_symlink(home() + "/elsewhere",
                                                  home() + "/runtime/com.zemtora.desktop");
    }
    const std::string url = server_.origin() + "/storage.html";
    auto first = start(url, env, "first");
    ASSERT_TRUE(server_.wait_report("storage", 60s)) << first->stderr_text();
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one);

    const auto asked = Clock::now();
    auto second = start(url, env, "second");
    EXPECT_EQ(second->wait(30s), 0) << second->stderr_text();
    std::cout << "[ figure ] handed over in " << elapsed_ms(asked) << " ms\n";
    EXPECT_EQ(wait_windows(2).size(), 2U);
    std::error_code error;
    // The error code makes a folder that was not created count as one without socket files.
    for (const auto& entry : std::filesystem::directory_iterator(socket_folder, error)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("instance-"))
            << entry.path() << ": no socket file where it does not belong";
    }
    for (const auto shown : x11_.windows("Zemtora"))
        x11_.close(shown);
    EXPECT_EQ(first->wait(30s), 0) << first->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Places, SocketPlace,
                         ::testing::Values(SocketFolder::TooLongWithNoRuntimeFolder,
                                           SocketFolder::ASymlink),
                         [](const auto& place) {
                             return place.param == SocketFolder::ASymlink
                                        ? std::string("ASymlink")
                                        : std::string("TooLongWithNoRuntimeFolder");
                         });

// Eleven runs on one profile, with delays of 0, 2, up to 20 ms between the report and the close.
// Each page reports the value it found on loading, so every run checks the write of the run before
// it.
TEST_F(Profile, TheLastWriteSurvivesACloseRightAfterIt) {
    std::string previous;
    int lost = 0;
    for (int delay = 0; delay <= 20; delay += 2) {
        const std::string value = "written-" + std::to_string(delay);
        auto app =
            start(server_.origin() + "/last-write.html?value=" + value, environment(), value);
        const auto report = server_.wait_report("last-write", 60s);
        ASSERT_TRUE(report) << app->stderr_text();
        const auto window = x11_.find_window("Zemtora", 30s);
        ASSERT_TRUE(window);
        // The first run has nothing to compare with. In the run with delay 6 the expected value is
        // "written-4", hence the delay minus 2 in the message. A loss is recorded without
        // stopping, so the final figure covers all the runs.
        if (!previous.empty() && (*report)["before"] != previous) {
            ++lost;
            ADD_FAILURE() << "the value written before a close " << delay - 2
                          << " ms later was lost";
        }
        // The report leaves the page after the write: the close follows it by `delay` ms or more.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const auto closed = Clock::now();
        x11_.close(*window);
        EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
        std::cout << "[ figure ] close " << delay << " ms after the write: exit after "
                  << elapsed_ms(closed) << " ms\n";
        previous = value;
    }
    // No later run checks the last value, "written-20", so one more start without a value of its
    // own reads it.
    auto reader = start(server_.origin() + "/last-write.html", environment(), "reader");
    const auto report = server_.wait_report("last-write", 60s);
    ASSERT_TRUE(report);
    if ((*report)["before"] != previous)
        ++lost;
    EXPECT_EQ((*report)["before"], previous);
    std::cout << "[ figure ] writes lost: " << lost << " of 11\n";
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    EXPECT_EQ(close_and_wait(x11_, *window, *reader), 0);
}

// The browser the opener starts: through GIO's default handler (GLib lets go of what it starts),
// or through a launcher that keeps it as a child process of the program.
enum class Browser { SystemDefault, ChildProcess };

class ExitWithABrowserRunning : public Profile, public ::testing::WithParamInterface<Browser> {
protected:
    // The system's default browser for https: a program that stays running, as a browser does.
    std::string install_default_browser() {
        // The script writes its process id to a temporary file and renames it, so a reader cannot
        // find the marker half written. exec turns the shell into sleep under the same id, which
        // keeps the recorded id valid for the running program.
        const std::string browser = home() + "/browser.sh";
        std::string marker = home() + "/browser.pid";
        std::ofstream(browser) << "#!/bin/sh\necho $$ > " << marker << ".tmp\nmv " << marker
                               << ".tmp " << marker << "\nexec sleep 600\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        // The desktop entry declares the script as a handler for https, and mimeapps.list makes it
        // the default. Both are looked up in the user's data and config folders, so they take
        // effect only if the program's environment points there.
        std::filesystem::create_directories(home() + "/data/applications");
        std::ofstream(home() + "/data/applications/test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << browser
            << " %u\nMimeType=x-scheme-handler/https;\n";
        std::filesystem::create_directories(home() + "/config");
        std::ofstream(home() + "/config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";
        return marker;
    }

    // The started browser's process id, once it runs.
    pid_t browser_pid(const std::string& marker) {
        // Zero stands for not started yet and is also what a timeout returns, after about 10 s of
        // looking, so the caller checks for a positive id. A missing marker file leaves the value
        // at zero.
        pid_t pid = 0;
        for (int i = 0; i < 200 && pid == 0; ++i) {
            if (GetParam() == Browser::SystemDefault) {
                std::ifstream(marker) >> pid;
            } else {
                const std::string log = read_file(launch_log());
                // The text searched for is seven characters long, so the number starts at `at +
                // 7`; stoi stops at the first character that is not a digit. " child 4711" gives
                // 4711.
                if (const auto at = log.find(" child "); at != std::string::npos)
                    pid = std::stoi(log.substr(at + 7));
            }
            if (pid == 0)
                std::this_thread::sleep_for(50ms);
        }
        return pid;
    }
};

// Opens a link so that a browser process is running, closes the window and expects the program to
// end while the browser goes on, whether or not that browser is its own child.
TEST_P(ExitWithABrowserRunning, WaitsForTheEngineOnly) {
    const std::string marker = install_default_browser();
    const char* launcher = GetParam() == Browser::SystemDefault ? "system" : "child";
    // The page comes from the app's own scheme and not from the test server, so the server's
    // address is passed in the query.
    auto app = start("app://localhost/links.html?server=" + server_.origin(), environment(), "app",
                     {"--launcher", launcher});
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    x11_.click(*window, {120, 35});  // the target=_blank link: the opener hands it to the browser
    const pid_t browser = browser_pid(marker);
    ASSERT_GT(browser, 0) << "the browser was not started; stderr:\n" << app->stderr_text();
    // Must be read before the window closes, because an orphaned process gets a new parent. The
    // line breaks on both sides make the match exact: parent 12 is not found in a line that says
    // 123.
    const bool child =
        read_file("/proc/" + std::to_string(browser) + "/status")
            .find("\nPPid:\t" + std::to_string(app->pid()) + "\n") != std::string::npos;
    // Only the child launcher promises this parent. For the system default the relation is merely
    // printed with the figure.
    if (GetParam() == Browser::ChildProcess) {
        EXPECT_TRUE(child);
    }

    const auto closed = Clock::now();
    x11_.close(*window);
    // The browser sleeps for 600 s, so a program that waited for all its children would miss this
    // limit of 30 s.
    EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
    std::cout << "[ figure ] exit after close, with a browser still running ("
              << (child ? "" : "not ") << "a child of the program): " << elapsed_ms(closed)
              << " ms\n";
    // Signal 0 delivers nothing and only checks that the process exists. The real signal after it
    // ends the browser, which would otherwise stay behind for the rest of its sleep.
    EXPECT_EQ(kill(browser, 0), 0) << "the browser keeps running after the program ends";
    kill(browser, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Browsers, ExitWithABrowserRunning,
                         ::testing::Values(Browser::SystemDefault, Browser::ChildProcess),
                         [](const auto& browser) {
                             return std::string(browser.param == Browser::SystemDefault
                                                    ? "SystemDefault"
                                                    : "ChildProcess");
                         });

}  // namespace
}  // namespace e2e
