// The program against what users would run instead: Debian's Chromium showing the hosted app in
// an app window (`--app=<address>`). Both open the same page of 2,000 list items from a loopback
// stand-in for the hosted app, each run with a fresh profile, alternately, on a private Xvfb.
// Reported as program/Chromium ratios: spawn to the page painted, CPU time of every process to
// painted, and PSS of the whole process tree once settled. It prints figures and never fails on
// them.
//
//   peer_bench [--runs N] [--warmup-runs N] [--settle-ms N] [--chromium <binary>]
//
// The stand-in serves plain http: the program refuses a certificate it cannot trust, and a
// loopback certificate both would trust needs a change to the machine's trust store.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.hpp"
#include "child_process.hpp"
#include "loopback_server.hpp"
#include "paint_probe.hpp"
#include "process_cpu.hpp"
#include "process_memory.hpp"
#include "sample_stats.hpp"
#include "virtual_display.hpp"
#include "x11_client.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace pb = process_bench;

constexpr std::uint32_t kPageColour = 0x1e6fb4;  // the list page's background
constexpr e2e::Point kProbe{900, 400};           // right of the list

struct Options {
    int runs = 10;
    int warmup_runs = 1;
    int settle_ms = 2000;
    std::string chromium = "chromium";
};

// `name` as found on PATH, or `name` itself.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.find('/') != std::string::npos || path == nullptr)
        return name;
    std::string folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return name;
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    const bool parsed = pb::Flags()
                            .number("--runs", options.runs, 1)
                            .number("--warmup-runs", options.warmup_runs, 0)
                            .number("--settle-ms", options.settle_ms, 0)
                            .text("--chromium", options.chromium)
                            .parse(argc, argv);
    if (!parsed)
        return std::nullopt;
    options.chromium = on_path(options.chromium);
    return options;
}

// Writes the page into `scratch`/page and returns that folder: a list of 2,000 items on the left,
// the page's colour everywhere else.
std::string served_page(const std::string& scratch) {
    const std::filesystem::path folder = scratch + "/page";
    std::filesystem::create_directories(folder);
    std::ofstream page(folder / "list.html");
    page << "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
            "<title>peer bench</title>\n<style>html, body { margin: 0; } body { background: "
            "#1e6fb4; color: #fff; font: 14px/1.4 sans-serif; } ul { width: 400px; margin: 0; "
            "padding: 16px 32px; }</style>\n</head>\n<body>\n<ul>\n";
    for (int item = 1; item <= 2000; ++item)
        page << "<li>Item " << item << " of the hosted app's list</li>\n";
    page << "</ul>\n</body>\n</html>\n";
    return folder.string();
}

struct RunResult {
    double painted_ms = 0;
    double cpu_ms = 0;  // every process, spawn to painted
    double pss_mib = 0;
    int processes = 0;
};

class Bench {
public:
    explicit Bench(Options options)
        : options_(std::move(options)),
          display_(e2e::display()),
          x11_(display_.name()),
          probe_(display_.name()),
          scratch_("peer-bench"),
          server_(served_page(scratch_.path())) {}

    std::optional<RunResult> run_once(const std::string& program, int index, std::string& error) {
        const std::string home = scratch_.path() + "/" + program + "-" + std::to_string(index);
        const auto environment = pb::home_environment(home, display_.name());
        const std::string address = server_.origin() + "/list.html";
        std::vector<std::string> argv;
        std::string title;
        if (program == "runtime") {
            argv = {PEER_APP, "--url", address, "--launch-log", home + "/launches.log"};
            title = "Zemtora";
        } else {
            argv = {options_.chromium,
                    "--app=" + address,
                    "--user-data-dir=" + home + "/chromium",
                    "--no-first-run",
                    "--no-default-browser-check",
                    "--window-size=1280,800",
                    "--password-store=basic"};
            // The screen shows the page's colour exactly, as the program's window does.
            argv.emplace_back("--force-color-profile=srgb");
            if (geteuid() == 0) {
                // Chromium's sandbox refuses to run as root; without its warning bar the window
                // shows what a user's would.
                argv.emplace_back("--no-sandbox");
                argv.emplace_back("--test-type");
            }
            title = "peer bench";
        }

        const auto spawned = Clock::now();
        e2e::ChildProcess app(argv, environment, home + "/program");
        const auto finish = [&] { pb::end_program(x11_, title, app); };
        const auto painted = probe_.wait(title, kPageColour, kProbe.x, kProbe.y, 500us, 60s);
        if (!painted) {
            const auto shown = x11_.windows(title);
            const std::string picture = std::filesystem::temp_directory_path() / "peer-bench.png";
            if (!shown.empty() && x11_.screenshot(shown.front(), picture))
                error = program + ": what the window showed is in " + picture + "; ";
            error += program + ": no page on screen within 60 s; stderr: " + app.stderr_text();
            finish();
            return std::nullopt;
        }
        RunResult result;
        result.painted_ms =
            std::chrono::duration<double, std::milli>(painted->at - spawned).count();
        for (const auto& process : pb::tree_memory(app.pid()))
            result.cpu_ms += pb::process_cpu_ms(process.pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
        for (const auto& process : pb::tree_memory(app.pid())) {
            result.pss_mib += static_cast<double>(process.pss_kib) / 1024.0;
            ++result.processes;
        }
        finish();
        return result;
    }

private:
    Options options_;
    const e2e::VirtualDisplay& display_;
    e2e::X11Client x11_;
    pb::PaintProbe probe_;
    pb::ScratchFolder scratch_;
    e2e::LoopbackServer server_;
};

void print_metric(const char* label, const std::vector<double>& runtime,
                  const std::vector<double>& chromium, double target) {
    const pb::Spread ours = pb::spread_of(runtime);
    const pb::Spread theirs = pb::spread_of(chromium);
    const pb::Ratio ratio = pb::ratio_of(runtime, chromium);
    std::printf("%-32s %9.1f ± %-7.1f %9.1f ± %-7.1f %6.3f ± %.3f  %6.3f   <= %.2f\n", label,
                ours.mean, ours.sd, theirs.mean, theirs.sd, ratio.of_means, ratio.paired.sd,
                ratio.paired.median, target);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::cerr << "usage: peer_bench [--runs N] [--warmup-runs N] [--settle-ms N] "
                     "[--chromium <binary>]\n";
        return 2;
    }
    try {
        Bench bench(*options);
        std::map<std::string, std::vector<RunResult>> results;
        const double load_before = pb::load_average();
        const int total = options->warmup_runs + options->runs;
        for (int round = 0; round < total; ++round) {
            // Alternate which program goes first, so neither always follows the other.
            const std::vector<std::string> order =
                round % 2 == 0 ? std::vector<std::string>{"runtime", "chromium"}
                               : std::vector<std::string>{"chromium", "runtime"};
            for (const auto& program : order) {
                std::string error;
                const auto result = bench.run_once(program, round, error);
                std::cerr << (round < options->warmup_runs ? "warm-up " : "run ") << round + 1
                          << "/" << total << " " << program;
                if (!result) {
                    std::cerr << ": FAILED: " << error << "\n";
                    continue;
                }
                std::fprintf(stderr, ": painted %.1f ms, CPU %.1f ms, PSS %.1f MiB in %d\n",
                             result->painted_ms, result->cpu_ms, result->pss_mib,
                             result->processes);
                if (round >= options->warmup_runs)
                    results[program].push_back(*result);
            }
        }
        const auto& runtime = results["runtime"];
        const auto& chromium = results["chromium"];
        if (runtime.empty() || runtime.size() != chromium.size()) {
            std::cerr << "peer_bench: not every run of both programs completed; nothing to "
                         "report\n";
            return 1;
        }
        const auto column = [](const std::vector<RunResult>& runs, double RunResult::*field) {
            std::vector<double> values;
            for (const auto& run : runs)
                values.push_back(run.*field);
            return values;
        };
        std::printf(
            "\npeer bench: %zu runs each, alternating, fresh profiles; the same page of 2,000 list "
            "items over http on loopback; 1-min load average %.2f before, %.2f after\n\n",
            runtime.size(), load_before, pb::load_average());
        std::printf("%-32s %-19s %-19s %-16s %-8s %s\n", "metric", "program", "chromium --app",
                    "ratio", "median", "target");
        print_metric("spawn to painted (ms)", column(runtime, &RunResult::painted_ms),
                     column(chromium, &RunResult::painted_ms), 0.80);
        print_metric("PSS, whole tree (MiB)", column(runtime, &RunResult::pss_mib),
                     column(chromium, &RunResult::pss_mib), 0.70);
        print_metric("CPU time to painted (ms)", column(runtime, &RunResult::cpu_ms),
                     column(chromium, &RunResult::cpu_ms), 0.75);
    } catch (const std::exception& error) {
        std::cerr << "peer_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
