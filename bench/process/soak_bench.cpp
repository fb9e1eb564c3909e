// A long day in one running program: reloads, failure-page cycles with the hosted app down and
// back, page-process crashes, downloads cancelled from the bar, site-permission prompts answered
// and reset, and second starts that hand a window over and close it. It reports what the program
// holds as it goes (the UI process's resident and anonymous memory, open file descriptors and
// threads, its live widgets and the windows and web views not finalized yet as the test
// application's probe counts them, the page processes' resident memory) at the start,
// after a warm-up round that takes each path once, every tenth of the way, after each path and at
// the end, and the growth over the day and per path. It prints figures and never fails on
// them. Debian's GLib counts no GObject instances (that needs its debugging build) and offers no
// count of a loop's sources, so the widgets of every top-level window stand for the objects.
//
//   soak_bench [--reloads N] [--failures N] [--crashes N] [--downloads N] [--permissions N]
//              [--second-starts N] [--json <file>]
//
// The program is the end-to-end test application (the runtime exactly as Zemtora builds it, with
// a recording launcher) showing soak/soak.html from a loopback stand-in for the hosted app. The
// drawing settings WEBKIT_DISABLE_COMPOSITING_MODE and GDK_GL pass from the soak's environment to
// the program, so that its drawing modes can be compared.
//
// Each handed-over window leaves about 19 KiB in the UI process although its window and web view
// are finalized: the engine's, which web_view_churn shows in a bare WebKitGTK program. Between
// looks 3.5-4 MiB of anonymous memory comes and goes (as much as one image of the window's size,
// 1280x800 at 4 bytes a pixel), so a single path's growth smaller than that says little.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.hpp"
#include "child_process.hpp"
#include "download_server.hpp"
#include "loopback_server.hpp"
#include "process_memory.hpp"
#include "virtual_display.hpp"
#include "x11_client.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace pb = process_bench;

constexpr const char* kTitle = "Zemtora";
constexpr std::uint32_t kTryAgainBlue = 0x0b66e4;    // the failure page's "Try again" button
constexpr std::uint32_t kPageBackground = 0xeeeeff;  // soak.html
constexpr e2e::Point kAskButton{300, 175};           // soak.html's buttons
constexpr e2e::Point kDownloadButton{300, 425};
constexpr const char* kChooserTitle = "Save Download";

struct Options {
    int reloads = 1000;
    int failures = 200;
    int crashes = 50;
    int downloads = 100;
    int permissions = 100;
    int second_starts = 50;
    std::string json_path = SOAK_BENCH_RESULTS;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    const bool parsed = pb::Flags()
                            .number("--reloads", options.reloads, 0)
                            .number("--failures", options.failures, 0)
                            .number("--crashes", options.crashes, 0)
                            .number("--downloads", options.downloads, 0)
                            .number("--permissions", options.permissions, 0)
                            .number("--second-starts", options.second_starts, 0)
                            .text("--json", options.json_path)
                            .parse(argc, argv);
    if (!parsed)
        return std::nullopt;
    return options;
}

// What one look at the running program finds.
struct Sample {
    std::string step;  // what had been done when it was taken
    double seconds = 0;
    double ui_rss_mib = 0;
    // Of it, what no file backs (the heaps and the like).
    double ui_anon_mib = 0;
    int ui_fds = 0;
    std::vector<std::string> ui_fd_kinds;  // what they refer to, numbers left out
    std::vector<std::string> ui_threads;   // the UI process's threads by name
    long long ui_widgets = -1;  // widgets in every top-level window, as the probe last counted
    long long windows = -1;     // windows with a web view the probe has seen not finalized yet
    long long web_views = -1;   // and web views
    double web_rss_mib = 0;     // every page process of the program
    int web_processes = 0;
};

// What `describe` makes of each entry of a /proc folder (nothing for an entry it cannot read),
// sorted.
template <typename Describe>
std::vector<std::string> described_entries(const std::string& folder, Describe describe) {
    std::vector<std::string> found;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return found;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        if (std::optional<std::string> text = describe(folder + "/" + entry->d_name))
            found.push_back(std::move(*text));
    }
    closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

// What each open descriptor of a process refers to, numbers left out ("socket:[N]"), so that two
// looks can be compared by kind.
std::vector<std::string> open_descriptors(pid_t pid) {
    return described_entries(
        "/proc/" + std::to_string(pid) + "/fd",
        [](const std::string& path) -> std::optional<std::string> {
            char target[512];
            const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
            const std::string kind =
                length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
            std::string plain;
            for (const char c : kind) {
                if (std::isdigit(static_cast<unsigned char>(c)) == 0)
                    plain += c;
                else if (plain.empty() || plain.back() != 'N')
                    plain += 'N';
            }
            return plain;
        });
}

// The names of a process's threads (the engine names its IPC and work-queue threads).
std::vector<std::string> thread_names(pid_t pid) {
    return described_entries("/proc/" + std::to_string(pid) + "/task",
                             [](const std::string& path) -> std::optional<std::string> {
                                 std::ifstream comm(path + "/comm");
                                 std::string name;
                                 if (!std::getline(comm, name))
                                     return std::nullopt;
                                 return name;
                             });
}

// The kinds in `after` that `before` has fewer of, with how many more.
std::string added_kinds(const std::vector<std::string>& before,
                        const std::vector<std::string>& after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::string text;
    for (std::size_t i = 0; i < added.size();) {
        std::size_t same = i;
        while (same < added.size() && added[same] == added[i])
            ++same;
        text += (text.empty() ? "" : ", ") + added[i] +
                (same - i > 1 ? " ×" + std::to_string(same - i) : "");
        i = same;
    }
    return text.empty() ? "none" : text;
}

std::vector<pid_t> page_processes(pid_t ui) {
    std::vector<pid_t> found;
    for (const auto& process : pb::tree_memory(ui))
        if (process.pid != ui && process.name.starts_with("WebKitWebProces"))
            found.push_back(process.pid);
    return found;
}

// One kind of thing a user does all day, and how often the soak does it.
struct Path {
    std::string name;
    int count;
    std::function<bool()> step;
};

class Soak {
public:
    explicit Soak(const Options& options)
        : options_(options),
          scratch_("soak-bench"),
          home_(scratch_.path()),
          display_(e2e::display()),
          x11_(display_.name()),
          port_(e2e::LoopbackServer::unused_port()),
          started_(Clock::now()) {
        total_ = std::max(1, options.reloads + options.failures + options.crashes +
                                 options.downloads + options.permissions + options.second_starts);
        files_.add("/file",
                   {"attachment; filename=\"soak.bin\"", std::string(300000, 's'), true, false});
    }
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    int run() {
        server_ = std::make_unique<e2e::LoopbackServer>(SOAK_PAGES_DIR, port_);
        app_ = start_app("app");
        if (!server_->wait_report("ready", 60s))
            return fail("the program did not show the page");
        const auto found = x11_.find_window(kTitle, 30s);
        if (!found)
            return fail("no window");
        window_ = *found;
        sample("start");

        const std::vector<Path> paths{
            {"reloads", options_.reloads, [this] { return reload(); }},
            {"failure-page cycles", options_.failures, [this] { return failure_cycle(); }},
            {"page-process crashes", options_.crashes, [this] { return crash(); }},
            {"cancelled downloads", options_.downloads, [this] { return download(); }},
            {"permission prompts", options_.permissions, [this] { return permission(); }},
            {"second starts", options_.second_starts, [this] { return second_start(); }}};
        // Each path once before the day: what its first use sets up (the engine's and the
        // toolkit's caches, a second window's first set-up) is paid once and is not growth.
        for (const auto& path : paths) {
            if (path.count > 0 && !path.step())
                return fail(path.name + ": the warm-up round did not complete");
        }
        settle();
        sample("warmed up");
        boundaries_.push_back(samples_.size() - 1);
        for (const auto& path : paths) {
            if (!repeat(path.name, path.count, path.step))
                return 1;
            if (path.count > 0) {
                sample("after " + path.name);
                boundaries_.push_back(samples_.size() - 1);
            }
        }
        settle();
        sample("end");
        report();
        x11_.close(window_);
        if (app_->wait(30s) != 0)
            return fail("the program did not end cleanly at the close");
        return 0;
    }

private:
    std::unique_ptr<e2e::ChildProcess> start_app(const std::string& name) {
        auto environment = pb::home_environment(home_, display_.name());
        for (const char* drawing : {"WEBKIT_DISABLE_COMPOSITING_MODE", "GDK_GL"})
            if (const char* value = std::getenv(drawing))
                environment[drawing] = value;
        return std::make_unique<e2e::ChildProcess>(
            std::vector<std::string>{SOAK_APP, "--url", address(), "--launch-log",
                                     home_ + "/launches.log", "--probe", home_ + "/probe.json"},
            environment, home_ + "/" + name);
    }

    [[nodiscard]] std::string address() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/soak.html?files=" + files_.origin();
    }

    // Runs `step` `count` times, sampling at every tenth of the whole soak.
    bool repeat(const std::string& name, int count, const std::function<bool()>& step) {
        const auto began = Clock::now();
        for (int i = 1; i <= count; ++i) {
            if (!step()) {
                fail(name + " " + std::to_string(i) + " of " + std::to_string(count) +
                     " did not complete");
                return false;
            }
            ++done_;
            if (done_ * 10 / total_ != (done_ - 1) * 10 / total_)
                sample(name + " " + std::to_string(i) + "/" + std::to_string(count));
        }
        if (count > 0)
            std::printf("  %-22s %5d in %6.1f s\n", name.c_str(), count,
                        std::chrono::duration<double>(Clock::now() - began).count());
        std::fflush(stdout);
        return true;
    }

    bool shown_again() { return server_->wait_report("ready", 60s).has_value(); }

    bool reload() {
        x11_.focus(window_);
        x11_.press_key("F5");
        return shown_again();
    }

    bool shows_failure_page(std::chrono::milliseconds timeout) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            const auto patch = x11_.find_colour(window_, kTryAgainBlue);
            if (patch && patch->count > 500)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Waits until the page is shown again; while the failure page is up, the user presses its
    // "Try again" (at most once a second: the click and the retry it starts take a moment).
    bool shown_again_trying() {
        const auto until = Clock::now() + 60s;
        auto last_click = Clock::now() - 1s;
        while (Clock::now() < until) {
            if (server_->wait_report("ready", 200ms))
                return true;
            const auto button = x11_.find_colour(window_, kTryAgainBlue);
            if (button && button->count > 500 && Clock::now() - last_click >= 1s) {
                x11_.click(window_, button->centre);
                last_click = Clock::now();
            }
        }
        return false;
    }

    // The hosted app goes away, the window shows the failure page, the app comes back and the
    // user asks to try again (the automatic retry's backoff would only make the soak longer).
    bool failure_cycle() {
        server_.reset();
        x11_.focus(window_);
        x11_.press_key("F5");
        if (!shows_failure_page(30s))
            return false;
        server_ = std::make_unique<e2e::LoopbackServer>(SOAK_PAGES_DIR, port_);
        return shown_again_trying();
    }

    // Every page process ends; the window reloads, or after quick repeats shows the failure page,
    // from which the user tries again.
    bool crash() {
        const auto victims = page_processes(app_->pid());
        if (victims.empty())
            return false;
        for (const pid_t pid : victims)
            kill(pid, SIGKILL);
        return shown_again_trying();
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Clicks the button at the download bar's right end (Cancel while a download runs), once the
    // bar is drawn there.
    bool click_bar_end() {
        const e2e::Point at{x11_.size(window_).width - 40, 20};
        if (!until([&] { return x11_.pixel(window_, at) != kPageBackground; }))
            return false;
        x11_.move_pointer(window_, at);
        x11_.click(window_, at);
        return true;
    }

    // The page starts a download, the user saves it, then cancels it on the bar while it runs.
    bool download() {
        x11_.click(window_, kDownloadButton);
        std::optional<unsigned long> chooser;
        if (!until([&] {
                const auto open = x11_.windows(kChooserTitle);
                if (!open.empty())
                    chooser = open.front();
                return chooser.has_value();
            }))
            return false;
        x11_.focus(*chooser);
        x11_.press_key("Return");
        if (!until([&] { return x11_.windows(kChooserTitle).empty(); }))
            return false;
        ++downloads_;
        // Under load a click can come before GTK notices the pointer over the newly shown
        // button; it is pressed again while the download runs.
        for (int i = 0; i < 20 && !files_.wait_abandoned(downloads_, 1s); ++i)
            if (!click_bar_end())
                return false;
        if (!files_.wait_abandoned(downloads_, 10s))
            return false;
        // A cancelled download's bar goes by itself.
        const e2e::Point end{x11_.size(window_).width - 40, 20};
        return until([&] { return x11_.pixel(window_, end) == kPageBackground; });
    }

    // Waits (up to 30 s) for what settles by itself: the engine's memory monitor in the UI process
    // opens its /proc and cgroup files at its first poll, a few seconds after the start; a
    // handed-over window's widgets are counted until it is gone, and its page process stays a
    // little after it.
    void settle() {
        const long long widgets_at_start = samples_.front().ui_widgets;
        until([&] {
            const auto kinds = open_descriptors(app_->pid());
            return std::find(kinds.begin(), kinds.end(), "/proc/meminfo") != kinds.end() &&
                   probed_widgets() == widgets_at_start && page_processes(app_->pid()).size() <= 1;
        });
    }

    // Widgets in every top-level window as the probe last counted them, or -1.
    long long probed_widgets() {
        std::ifstream in(home_ + "/probe.json");
        const json state = json::parse(in, nullptr, false);
        return state.is_object() && state.contains("widgets") ? state["widgets"].get<long long>()
                                                              : -1;
    }

    // Windows or web views (`kind`) the probe has seen that are not finalized yet, or -1.
    long long probed_unfinalized(const char* kind) {
        std::ifstream in(home_ + "/probe.json");
        const json state = json::parse(in, nullptr, false);
        return state.is_object() && state.contains("unfinalized")
                   ? state["unfinalized"][kind].get<long long>()
                   : -1;
    }

    std::vector<std::string> probed(const std::string& key) {
        std::ifstream in(home_ + "/probe.json");
        const json state = json::parse(in, nullptr, false);
        std::vector<std::string> rows;
        if (state.is_object() && state.contains(key))
            for (const auto& row : state[key])
                rows.push_back(row.is_string() ? row.get<std::string>() : row.dump());
        return rows;
    }

    bool probed_until(const std::string& key, bool empty) {
        for (int i = 0; i < 600; ++i) {
            if (probed(key).empty() == empty)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The page asks, the user denies from the keyboard, then resets the answer in the Site
    // Permissions dialog and closes it, so the next ask prompts again.
    bool permission() {
        x11_.click(window_, kAskButton);
        if (!probed_until("permission_questions", false))
            return false;
        x11_.press_key("d", e2e::kAlt);
        if (!server_->wait_report("permission", 20s))
            return false;
        x11_.focus(window_);
        x11_.press_key("i", e2e::kCtrl);
        if (!probed_until("site_permissions", false))
            return false;
        const auto dialog = x11_.find_window("Site Permissions", 10s);
        if (!dialog)
            return false;
        x11_.focus(*dialog);
        x11_.press_key("Return");
        if (!probed_until("site_permissions", true))
            return false;
        x11_.close(*dialog);
        for (int i = 0; i < 200 && !x11_.windows("Site Permissions").empty(); ++i)
            std::this_thread::sleep_for(50ms);
        return x11_.windows("Site Permissions").empty();
    }

    // A second start hands its window to the running program and ends; the new window closes.
    bool second_start() {
        auto second = start_app("second");
        if (second->wait(30s) != 0 || !server_->wait_report("ready", 60s))
            return false;
        std::optional<unsigned long> other;
        for (int i = 0; i < 600 && !other; ++i) {
            for (const unsigned long window : x11_.windows(kTitle))
                if (window != window_)
                    other = window;
            if (!other)
                std::this_thread::sleep_for(50ms);
        }
        if (!other)
            return false;
        x11_.close(*other);
        for (int i = 0; i < 600 && x11_.windows(kTitle).size() > 1; ++i)
            std::this_thread::sleep_for(50ms);
        return x11_.windows(kTitle).size() == 1;
    }

    void sample(const std::string& step) {
        Sample taken;
        taken.step = step;
        taken.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        for (const auto& process : pb::tree_memory(app_->pid())) {
            if (process.pid == app_->pid()) {
                taken.ui_rss_mib = static_cast<double>(process.rss_kib) / 1024.0;
                taken.ui_anon_mib = static_cast<double>(process.anon_kib) / 1024.0;
            } else if (process.name.starts_with("WebKitWebProces")) {
                taken.web_rss_mib += static_cast<double>(process.rss_kib) / 1024.0;
                ++taken.web_processes;
            }
        }
        taken.ui_fd_kinds = open_descriptors(app_->pid());
        taken.ui_fds = static_cast<int>(taken.ui_fd_kinds.size());
        taken.ui_threads = thread_names(app_->pid());
        taken.ui_widgets = probed_widgets();
        taken.windows = probed_unfinalized("windows");
        taken.web_views = probed_unfinalized("web_views");
        std::printf(
            "%-32s %7.1f s  UI %7.1f MiB (anon %6.1f) %4d fds %3zu threads %6lld widgets "
            "%3lld/%-3lld windows/views   pages %7.1f MiB in %d\n",
            taken.step.c_str(), taken.seconds, taken.ui_rss_mib, taken.ui_anon_mib, taken.ui_fds,
            taken.ui_threads.size(), taken.ui_widgets, taken.windows, taken.web_views,
            taken.web_rss_mib, taken.web_processes);
        std::fflush(stdout);
        samples_.push_back(taken);
    }

    void report() {
        const Sample& first = samples_.front();
        const Sample& last = samples_.back();
        const auto threads = [](const Sample& taken) {
            return static_cast<int>(taken.ui_threads.size());
        };
        const auto growth = [&last, &threads](const char* label, const Sample& from) {
            std::printf(
                "%s: UI %+.1f MiB (anon %+.1f), %+d fds, %+d threads, %+lld widgets; pages %+.1f "
                "MiB\n",
                label, last.ui_rss_mib - from.ui_rss_mib, last.ui_anon_mib - from.ui_anon_mib,
                last.ui_fds - from.ui_fds, threads(last) - threads(from),
                last.ui_widgets - from.ui_widgets, last.web_rss_mib - from.web_rss_mib);
        };
        growth("growth", first);
        // What the warm-up round set up stays; growth after it is what a longer day adds.
        const Sample& warmed = samples_[boundaries_.front()];
        growth("growth over the day (after the warm-up)", warmed);
        std::printf("  descriptors added over the day: %s\n",
                    added_kinds(warmed.ui_fd_kinds, last.ui_fd_kinds).c_str());
        std::printf("  threads added over the day: %s\n",
                    added_kinds(warmed.ui_threads, last.ui_threads).c_str());
        // Each path's own share: from the path before it to its end.
        for (std::size_t i = 1; i < boundaries_.size(); ++i) {
            const Sample& before = samples_[boundaries_[i - 1]];
            const Sample& after = samples_[boundaries_[i]];
            std::printf("  %-28s UI %+6.1f MiB (anon %+6.1f) %+3d fds %+3d threads\n",
                        after.step.c_str(), after.ui_rss_mib - before.ui_rss_mib,
                        after.ui_anon_mib - before.ui_anon_mib, after.ui_fds - before.ui_fds,
                        threads(after) - threads(before));
        }
        json out = json::array();
        for (const auto& taken : samples_)
            out.push_back({{"step", taken.step},
                           {"seconds", taken.seconds},
                           {"ui_rss_mib", taken.ui_rss_mib},
                           {"ui_anon_mib", taken.ui_anon_mib},
                           {"ui_fds", taken.ui_fds},
                           {"ui_threads", taken.ui_threads.size()},
                           {"ui_widgets", taken.ui_widgets},
                           {"unfinalized_windows", taken.windows},
                           {"unfinalized_web_views", taken.web_views},
                           {"web_rss_mib", taken.web_rss_mib},
                           {"web_processes", taken.web_processes}});
        std::ofstream(options_.json_path) << out.dump(2) << "\n";
        std::printf("samples written to %s\n", options_.json_path.c_str());
    }

    int fail(const std::string& what) {
        std::cerr << "soak stopped: " << what << "\n";
        if (app_)
            std::cerr << app_->stderr_text();
        return 1;
    }

    Options options_;
    pb::ScratchFolder scratch_;
    std::string home_;
    const e2e::VirtualDisplay& display_;
    e2e::X11Client x11_;
    int port_;
    Clock::time_point started_;
    std::unique_ptr<e2e::LoopbackServer> server_;
    e2e::DownloadServer files_;
    int downloads_ = 0;
    std::unique_ptr<e2e::ChildProcess> app_;
    unsigned long window_ = 0;
    int total_ = 0;
    int done_ = 0;
    std::vector<Sample> samples_;
    std::vector<std::size_t> boundaries_;  // the warm-up's sample, then each path's last
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options)
        return 2;
    try {
        Soak soak(*options);
        return soak.run();
    } catch (const std::exception& error) {
        std::cerr << "soak_bench: " << error.what() << "\n";
        return 1;
    }
}
