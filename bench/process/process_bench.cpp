// Whole-process benchmark of the Linux edition against a bare WebKitGTK program: both show the
// same page from a custom scheme in a 1280×800 window on a private Xvfb, alternately, and the
// figures are reported as runtime/bare ratios. It prints figures and never fails on speed.
//
//   process_bench [--runs N] [--warmup-runs N] [--calls N] [--warmup-calls N] [--settle-ms N]
//                 [--json <file>] [--keep-marks <folder>]
//
// First paint: from spawn to the first moment the X server holds the page's colour at a probe
// point in the program's window (polled every 0.5 ms). Memory: VmRSS (and Pss) summed over the
// program and its helper processes once the page is shown. Round trip: the page makes sequential
// calls (bridge `greet` / raw `postMessage` with reply) and the native side timestamps each
// arrival; the time between two arrivals is one full round trip of the earlier call.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.hpp"
#include "child_process.hpp"
#include "paint_probe.hpp"
#include "process_cpu.hpp"
#include "process_memory.hpp"
#include "sample_stats.hpp"
#include "virtual_display.hpp"
#include "x11_client.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace pb = process_bench;

constexpr const char* kTitle = "process bench";
constexpr std::uint32_t kPageColour = 0x1e6fb4;  // bench.html's background
// The same point is polled for the page's colour and clicked later, so it has to lie inside the
// window and on plain background.
constexpr e2e::Point kProbe{640, 600};           // below the page's text

struct Options {
    int runs = 10;
    int warmup_runs = 1;
    int calls = 5000;
    int warmup_calls = 200;
    int settle_ms = 500;
    std::string json_path = PROCESS_BENCH_RESULTS;
    std::string keep_marks;  // a folder to copy each run's arrival times to, for a closer look
    std::string bare = BARE_WEBKIT;
    std::string runtime = BENCH_APP;
};

struct Program {
    std::string key;  // "bare" or "runtime"
    std::string binary;
};

// What one successful run measured. Metric points at these members, so a single figure has to be a
// double, even the process count, and a split by process a map of doubles.
struct RunResult {
    double first_paint_ms = 0;
    double frame_mark_ms = 0;   // the page's own "painted" message (load + two animation frames)
    double window_ms = 0;       // spawn to the window first seen viewable
    double startup_cpu_ms = 0;  // CPU time of all processes up to first paint
    std::map<std::string, double> startup_cpu_by_role_ms;
    double rss_mib = 0;
    double pss_mib = 0;
    std::map<std::string, double> rss_by_role_mib;  // ui, web, network, other
    double processes = 0;
    double rt_mean_us = 0;
    double rt_p50_us = 0;
    double rt_p99_us = 0;
    double cpu_per_call_us = 0;  // CPU time of all processes during the calls, per call
    std::map<std::string, double> cpu_per_call_by_role_us;
    e2e::Size window;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    const bool parsed = pb::Flags()
                            .number("--runs", options.runs, 1)
                            .number("--warmup-runs", options.warmup_runs, 0)
                            .number("--calls", options.calls, 1)
                            .number("--warmup-calls", options.warmup_calls, 0)
                            .number("--settle-ms", options.settle_ms, 0)
                            .text("--json", options.json_path)
                            .text("--keep-marks", options.keep_marks)
                            .text("--bare", options.bare)
                            .text("--runtime", options.runtime)
                            .parse(argc, argv);
    if (!parsed)
        return std::nullopt;
    return options;
}

// One home for the whole run: the warm-up runs pay for creating the profiles, the counted runs
// start like a user's second start.
class Scratch {
public:
    Scratch() : folder_("process-bench") {}
    [[nodiscard]] const std::string& home() const { return folder_.path(); }
    [[nodiscard]] std::map<std::string, std::string> environment(const std::string& display) const {
        return pb::home_environment(home(), display);
    }

private:
    pb::ScratchFolder folder_;
};

// Sorts a process into one of the four roles by which CPU time and memory are split. The root is
// matched by pid first, so it is "ui" whatever its name. The kernel cuts the names in comm to 15
// characters, so "WebKitWebProcess" reads "WebKitWebProces" and a longer prefix would not match.
std::string role_of(const pb::ProcessMemory& process, pid_t root) {
    if (process.pid == root)
        return "ui";
    if (process.name.starts_with("WebKitWebProces"))
        return "web";
    if (process.name.starts_with("WebKitNetworkPr"))
        return "network";
    return "other";
}

// Polls every 10 ms for the file of arrival times and parses it as soon as the path exists. A
// timeout gives nullopt, while a file without numbers gives an empty list; run_once checks the
// count.
std::optional<std::vector<std::int64_t>> wait_marks(const std::string& path,
                                                    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (std::filesystem::exists(path)) {
            std::ifstream in(path);
            std::vector<std::int64_t> marks;
            for (std::int64_t mark = 0; in >> mark;)
                marks.push_back(mark);
            return marks;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Runs one program at a time on a display, home and X connection that all runs share, so both
// programs meet the same conditions. The state kept from run to run on this side is warned_ and
// the scratch home.
class Bench {
public:
    explicit Bench(Options options)
        : options_(std::move(options)),
          display_(e2e::display()),
          x11_(display_.name()),
          probe_(display_.name()) {}

    // Measures one start in a fixed order: first paint, CPU time so far, memory after the settling
    // pause, then the calls. This keeps the cost of later steps out of earlier figures. On failure
    // it fills error and returns nullopt.
    std::optional<RunResult> run_once(const Program& program, int index, std::string& error) {
        // The program's key and the round make the path unique within the scratch home, e.g.
        // "bare-3.marks". wait_marks accepts whatever file it finds, so a path used twice would
        // hand over the arrivals of an earlier run.
        const std::string prefix =
            scratch_.home() + "/" + program.key + "-" + std::to_string(index);
        const std::string marks_path = prefix + ".marks";
        const std::string url =
            "app://localhost/bench.html?calls=" + std::to_string(options_.calls) +
            "&warmup=" + std::to_string(options_.warmup_calls);

        // Read before the process is created, so that the cost of starting it is part of the
        // figures measured from here.
        const auto spawned = Clock::now();
        e2e::ChildProcess app({program.binary, "--url", url, "--marks", marks_path},
                              scratch_.environment(display_.name()), prefix);
        const auto finish = [&] { pb::end_program(x11_, kTitle, app); };

        const auto painted = probe_.wait(kTitle, kPageColour, kProbe.x, kProbe.y, 500us, 60s);
        if (!painted) {
            error = program.key + ": no page on screen within 60 s; stderr: " + app.stderr_text();
            finish();
            return std::nullopt;
        }
        RunResult result;
        result.first_paint_ms =
            std::chrono::duration<double, std::milli>(painted->at - spawned).count();
        result.window_ms =
            std::chrono::duration<double, std::milli>(painted->mapped - spawned).count();
        // Read straight after the paint, since the settling pause would add to the totals. The
        // counters run from each process's start and the program was started just above, so no
        // earlier reading has to be subtracted. A helper that has already vanished from /proc is
        // missing here.
        for (const auto& process : pb::tree_memory(app.pid())) {
            const double cpu = pb::process_cpu_ms(process.pid);
            result.startup_cpu_ms += cpu;
            result.startup_cpu_by_role_ms[role_of(process, app.pid())] += cpu;
        }
        result.window = x11_.size(painted->window);

        std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
        for (const auto& process : pb::tree_memory(app.pid())) {
            const double rss = static_cast<double>(process.rss_kib) / 1024.0;
            result.rss_mib += rss;
            // Summed RSS counts a page shared by three of these processes three times, while their
            // PSS shares of it add up to one page at most.
            result.pss_mib += static_cast<double>(process.pss_kib) / 1024.0;
            result.rss_by_role_mib[role_of(process, app.pid())] += rss;
            result.processes += 1;
        }

        const auto cpu_by_role = [&] {
            std::map<std::string, double> roles;
            for (const auto& process : pb::tree_memory(app.pid())) {
                roles[role_of(process, app.pid())] += pb::process_cpu_ms(process.pid);
            }
            return roles;
        };
        const auto cpu_before_calls = cpu_by_role();
        x11_.click(painted->window, kProbe);
        // A minute plus 5 ms per call: 5000 calls and 200 warm-up calls give 60 s + 26 s = 86 s.
        const auto timeout =
            60s + std::chrono::milliseconds(options_.calls + options_.warmup_calls) * 5;
        const auto marks =
            wait_marks(marks_path, std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
        // Two more than the calls, for the "painted" message before them and the "done" message
        // after them: 200 + 5000 + 2 = 5202.
        const auto expected = static_cast<std::size_t>(options_.warmup_calls) +
                              static_cast<std::size_t>(options_.calls) + 2;
        // Beyond this point the list has its full length, which front() and the indexing below
        // rely on. With any other length the positions would not tell warm-up from measured calls.
        if (!marks || marks->size() != expected) {
            error = program.key + ": expected " + std::to_string(expected) +
                    " message arrivals, got " +
                    (marks ? std::to_string(marks->size()) : std::string("none")) +
                    "; stderr: " + app.stderr_text();
            finish();
            return std::nullopt;
        }
        // Includes the warm-up calls and the closing message, because their CPU time lies between
        // the two readings as well: 200 + 5000 + 1 = 5201.
        const double calls_made = static_cast<double>(options_.warmup_calls + options_.calls + 1);
        for (const auto& [role, cpu] : cpu_by_role()) {
            const auto before = cpu_before_calls.find(role);
            // A role first seen after the baseline counts from zero. With 300 ms before and 820 ms
            // after, 520 ms × 1000 / 5201 gives about 100 µs per call. One 10 ms step of the
            // counter is about 1.9 µs per call, so more calls give a finer figure.
            const double used = cpu - (before == cpu_before_calls.end() ? 0.0 : before->second);
            result.cpu_per_call_by_role_us[role] = used * 1e3 / calls_made;
            result.cpu_per_call_us += used * 1e3 / calls_made;
        }
        if (!options_.keep_marks.empty()) {
            std::filesystem::create_directories(options_.keep_marks);
            std::filesystem::copy_file(
                marks_path,
                options_.keep_marks + "/" + program.key + "-" + std::to_string(index) + ".marks",
                std::filesystem::copy_options::overwrite_existing);
        }
        // The marks are compared with this value, so the programs have to write nanoseconds of the
        // same monotonic clock. On Linux its zero point is common to all processes, which gives
        // the subtraction across processes its meaning.
        const double spawn_ns = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(spawned.time_since_epoch())
                .count());
        result.frame_mark_ms = (static_cast<double>(marks->front()) - spawn_ns) / 1e6;

        // Arrivals: [0] painted, [1, w] warm-up, [w + 1, w + n] measured, [w + n + 1] done. The
        // round trip of call k ends when call k + 1 arrives.
        std::vector<double> trips;
        // With 200 warm-up calls the first measured arrival is [201]. k then runs to 5200, the
        // last index that has a successor among 5202 marks, which gives exactly 5000 round trips.
        const auto first = static_cast<std::size_t>(options_.warmup_calls) + 1;
        for (std::size_t k = first; k + 1 < marks->size(); ++k) {
            // Subtracting as 64-bit integers keeps the nanoseconds exact; the conversion to double
            // and the division come afterwards, e.g. 182000 ns becomes 182 µs.
            trips.push_back(static_cast<double>((*marks)[k + 1] - (*marks)[k]) / 1e3);
        }
        result.rt_mean_us = pb::spread_of(trips).mean;
        // Nearest rank picks a measured value, not an interpolated one: of 5000 trips the median
        // is the 2500th smallest and p99 the 4950th. percentile works on its own copy, so trips
        // keeps its order.
        result.rt_p50_us = pb::percentile(trips, 0.50);
        result.rt_p99_us = pb::percentile(trips, 0.99);

        const std::string errors = app.stderr_text();
        // warned_ yields false for a key it has not seen. A program's stderr is thus shown for its
        // first successful run that wrote any, warm-up runs included.
        if (!errors.empty() && !warned_[program.key]) {
            std::cerr << program.key << " wrote to stderr (shown once):\n" << errors << "\n";
            warned_[program.key] = true;
        }
        finish();
        return result;
    }

    [[nodiscard]] const Options& options() const { return options_; }

private:
    Options options_;
    // A reference to the display that e2e::display() hands out, not owned here. Members are
    // initialized in the order of declaration, and x11_ and probe_ are built from this display's
    // name, so it has to stay above them.
    const e2e::VirtualDisplay& display_;
    Scratch scratch_;
    e2e::X11Client x11_;
    pb::PaintProbe probe_;
    std::map<std::string, bool> warned_;
};

// One row of the report. Either field or by_role is set, and value_of reads the one that is; the
// pointers to members let a single loop in main handle all figures.
struct Metric {
    std::string key;
    std::string label;
    std::string unit;
    double target = 0;  // 0: no target
    double RunResult::*field = nullptr;
    std::map<std::string, double> RunResult::*by_role =
        nullptr;  // with `role`: one process's share
    std::string role;
};

// A role that had no process in a run counts as 0 instead of being left out, so a metric has one
// sample for each run.
double value_of(const RunResult& run, const Metric& metric) {
    if (metric.by_role != nullptr) {
        const auto& roles = run.*(metric.by_role);
        const auto found = roles.find(metric.role);
        return found == roles.end() ? 0.0 : found->second;
    }
    return run.*(metric.field);
}

// Callers with one placeholder pass 0 as b: printf ignores surplus arguments, so format("%.1f ms",
// 412.34, 0) gives "412.3 ms". A pattern may use at most these two doubles, and longer text is cut
// to 63 bytes.
std::string format(const char* pattern, double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

json spread_json(const pb::Spread& spread, const std::vector<double>& samples) {
    return {{"mean", spread.mean}, {"sd", spread.sd},         {"min", spread.min},
            {"max", spread.max},   {"median", spread.median}, {"samples", samples}};
}

}  // namespace

// Exit code 0 means that a report was made, even if some runs failed; 1 means that a program had
// no complete counted run or an exception was caught; 2 means that the options were refused.
int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options)
        return 2;

    try {
        Bench bench(*options);
        const std::vector<Program> programs = {{"bare", options->bare},
                                               {"runtime", options->runtime}};
        std::map<std::string, std::vector<RunResult>> results;
        std::vector<std::string> failures;

        const double load_before = pb::load_average();
        const int total = options->warmup_runs + options->runs;
        for (int round = 0; round < total; ++round) {
            // With 1 warm-up run and 10 runs there are 11 rounds: round 0 is the warm-up and
            // rounds 1 to 10 are counted, the five odd ones starting with the runtime.
            const bool counted = round >= options->warmup_runs;
            // Alternate which program goes first, so neither always follows the other.
            const std::vector<Program> order =
                round % 2 == 0 ? programs : std::vector<Program>{programs[1], programs[0]};
            for (const Program& program : order) {
                std::string error;
                auto result = bench.run_once(program, round, error);
                std::cerr << (counted ? "run " : "warm-up ") << round + 1 << "/" << total << " "
                          << program.key;
                if (!result) {
                    std::cerr << ": FAILED: " << error << "\n";
                    // A failed run is noted, warm-ups included, and the loop goes on, so one bad
                    // start does not cost the figures of the others.
                    failures.push_back(error);
                    continue;
                }
                std::cerr << ": first paint " << format("%.1f ms", result->first_paint_ms, 0)
                          << ", RSS " << format("%.1f MiB", result->rss_mib, 0) << ", round trip "
                          << format("%.1f µs mean", result->rt_mean_us, 0)
                          << format(" / %.1f µs p99", result->rt_p99_us, 0) << "\n";
                if (counted)
                    results[program.key].push_back(std::move(*result));
            }
        }

        // Looking up a missing key inserts an empty list, which the check below catches. The first
        // reference stays valid through the second lookup because std::map does not move its
        // elements on insertion.
        const auto& bare = results["bare"];
        const auto& runtime = results["runtime"];
        if (bare.empty() || runtime.empty()) {
            std::cerr << "process_bench: no complete run of both programs; nothing to report\n";
            return 1;
        }

        using Roles = std::map<std::string, double> RunResult::*;
        const auto whole = [](std::string key, std::string label, std::string unit, double target,
                              double RunResult::*field) {
            return Metric{
                std::move(key), std::move(label), std::move(unit), target, field, nullptr, {}};
        };
        const auto part = [](std::string key, std::string label, std::string unit, Roles roles,
                             std::string role) {
            return Metric{std::move(key), std::move(label), std::move(unit), 0, nullptr,
                          roles,          std::move(role)};
        };
        const Roles cpu = &RunResult::startup_cpu_by_role_ms;
        const Roles rss = &RunResult::rss_by_role_mib;
        const Roles calls_cpu = &RunResult::cpu_per_call_by_role_us;
        // The rows are printed in this order. The parts need not add up to their total: processes
        // with the role "other" count in the totals but have no row of their own.
        const std::vector<Metric> metrics = {
            whole("first_paint_ms", "first paint (pixels on screen)", "ms", 1.05,
                  &RunResult::first_paint_ms),
            whole("window_ms", "  window viewable", "ms", 0, &RunResult::window_ms),
            whole("frame_mark_ms", "  page frame message (load+2 rAF)", "ms", 0,
                  &RunResult::frame_mark_ms),
            whole("startup_cpu_ms", "  CPU time to first paint", "ms", 0,
                  &RunResult::startup_cpu_ms),
            part("startup_cpu_ui_ms", "    of the UI process", "ms", cpu, "ui"),
            part("startup_cpu_web_ms", "    of the web process", "ms", cpu, "web"),
            part("startup_cpu_network_ms", "    of the network process", "ms", cpu, "network"),
            whole("rss_mib", "RSS, UI + web + network", "MiB", 1.05, &RunResult::rss_mib),
            part("rss_ui_mib", "  of the UI process", "MiB", rss, "ui"),
            part("rss_web_mib", "  of the web process", "MiB", rss, "web"),
            part("rss_network_mib", "  of the network process", "MiB", rss, "network"),
            whole("pss_mib", "  PSS, all processes", "MiB", 0, &RunResult::pss_mib),
            whole("processes", "  processes", "", 0, &RunResult::processes),
            whole("round_trip_mean_us", "round trip, mean per call", "µs", 1.15,
                  &RunResult::rt_mean_us),
            whole("round_trip_p50_us", "  round trip, median per call", "µs", 0,
                  &RunResult::rt_p50_us),
            whole("round_trip_p99_us", "round trip, p99 per call", "µs", 1.15,
                  &RunResult::rt_p99_us),
            whole("cpu_per_call_us", "  CPU time per call, all processes", "µs", 0,
                  &RunResult::cpu_per_call_us),
            part("cpu_per_call_ui_us", "    of the UI process", "µs", calls_cpu, "ui"),
            part("cpu_per_call_web_us", "    of the web process", "µs", calls_cpu, "web"),
        };

        const double load_after = pb::load_average();
        json report;
        report["load_average"] = {{"before", load_before}, {"after", load_after}};
        report["runs"] = {{"bare", bare.size()}, {"runtime", runtime.size()}};
        report["warmup_runs"] = options->warmup_runs;
        report["calls"] = options->calls;
        report["warmup_calls"] = options->warmup_calls;
        report["settle_ms"] = options->settle_ms;
        report["window"] = {
            {"bare", {bare.front().window.width, bare.front().window.height}},
            {"runtime", {runtime.front().window.width, runtime.front().window.height}}};
        report["failures"] = failures;

        std::printf(
            "\nprocess bench: %zu bare + %zu runtime runs, alternating (%d warm-up run(s) each not "
            "counted); "
            "%d sequential calls per run after %d warm-up calls\n",
            bare.size(), runtime.size(), options->warmup_runs, options->calls,
            options->warmup_calls);
        std::printf(
            "values: mean ± sd over runs; ratio: mean(runtime)/mean(bare) ± sd of the paired "
            "runtime/bare "
            "ratios, and their median; 1-min load average %.2f before, %.2f after (2+ means other "
            "work "
            "shared the machine)\n\n",
            load_before, load_after);
        std::printf("%-40s %-18s %-18s %-16s %-8s %s\n", "metric", "bare", "runtime",
                    "runtime/bare", "median", "target");
        for (const Metric& metric : metrics) {
            std::vector<double> bare_samples;
            std::vector<double> runtime_samples;
            for (const auto& run : bare)
                bare_samples.push_back(value_of(run, metric));
            for (const auto& run : runtime)
                runtime_samples.push_back(value_of(run, metric));
            const pb::Spread bare_spread = pb::spread_of(bare_samples);
            const pb::Spread runtime_spread = pb::spread_of(runtime_samples);
            // The runtime goes first as the numerator: means of 420 ms and 400 ms give 1.050, so a
            // ratio above 1 means that the runtime needs more.
            const pb::Ratio ratio = pb::ratio_of(runtime_samples, bare_samples);

            const std::string label =
                metric.label + (metric.unit.empty() ? "" : " (" + metric.unit + ")");
            const std::string target = metric.target > 0 ? format("<= %.2f", metric.target, 0) : "";
            std::printf("%-40s %-18s %-18s %-16s %-8s %s\n", label.c_str(),
                        format("%.1f ± %.1f", bare_spread.mean, bare_spread.sd).c_str(),
                        format("%.1f ± %.1f", runtime_spread.mean, runtime_spread.sd).c_str(),
                        format("%.3f ± %.3f", ratio.of_means, ratio.paired.sd).c_str(),
                        format("%.3f", ratio.paired.median, 0).c_str(), target.c_str());

            json entry = {{"unit", metric.unit},
                          {"bare", spread_json(bare_spread, bare_samples)},
                          {"runtime", spread_json(runtime_spread, runtime_samples)},
                          {"ratio", ratio.of_means},
                          {"paired_ratio",
                           {{"mean", ratio.paired.mean},
                            {"sd", ratio.paired.sd},
                            {"min", ratio.paired.min},
                            {"max", ratio.paired.max},
                            {"median", ratio.paired.median}}}};
            if (metric.target > 0)
                entry["target_ratio"] = metric.target;
            // Keys have to be unique, or a later metric would replace an earlier one. The file
            // lists them sorted by name, unlike the printed table.
            report["metrics"][metric.key] = std::move(entry);
        }
        if (!failures.empty())
            std::printf("\n%zu run(s) failed; see above\n", failures.size());

        std::filesystem::create_directories(
            std::filesystem::path(options->json_path).parent_path());
        std::ofstream(options->json_path) << report.dump(2) << "\n";
        std::printf("\nwritten to %s\n", options->json_path.c_str());
    } catch (const std::exception& error) {
        std::cerr << "process_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
