// The script bridge and the access rule in a real engine: local pages in window `main` and in
// another window, a hosted page served from loopback, a cross-origin iframe and forged messages.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kGreeting = "Hello, Ann! You've been greeted from C++!";
const std::string kMissing =
    "invalid args `name` for command `greet`: command greet missing required key name";
const std::string kBytes =
    "invalid args `name` for command `greet`: command greet expected a value for key name but the "
    "IPC call used a "
    "bytes payload";
std::string wrong_type(const std::string& description) {
    return "invalid args `name` for command `greet`: invalid type: " + description +
           ", expected a borrowed string";
}
std::string refused(const std::string& command) {
    return "Command " + command + " not allowed by ACL";
}
json ok(json value) {
    return {{"ok", true}, {"value", std::move(value)}};
}
json err(const std::string& value) {
    return {{"ok", false}, {"value", value}};
}

// What bridge.html's calls answer, in order, for a local page in window `label`.
std::vector<json> expected_bridge_answers(bool main_window) {
    std::vector<json> answers = {ok(kGreeting),
                                 ok("Hello, ! You've been greeted from C++!"),
                                 ok(kGreeting),
                                 err(kMissing),
                                 err(kMissing),
                                 err(kMissing),
                                 err(kMissing),
                                 err(wrong_type("null")),
                                 err(wrong_type("integer `5`")),
                                 err(wrong_type("boolean `true`")),
                                 err(wrong_type("floating point `1.5`")),
                                 err(wrong_type("sequence")),
                                 err(wrong_type("map")),
                                 err(kBytes),
                                 err(kBytes),
                                 err("Command Greet not found")};
    if (main_window) {
        answers.insert(
            answers.end(),
            {ok("Zemtora"), ok("0.1.0"), ok("com.zemtora.desktop"),
             err(refused("plugin:window|set_title")), err(refused("plugin:opener|open_path")),
             err(refused("plugin:nobody|nothing")), err("plugin tray not found"), ok(nullptr),
             err("Not allowed to open url https://example.com/ with firefox"),
             err("Not allowed to open url file:///etc/passwd")});
    } else {
        for (const char* command :
             {"plugin:app|name", "plugin:app|version", "plugin:app|identifier",
              "plugin:window|set_title", "plugin:opener|open_path", "plugin:nobody|nothing",
              "plugin:tray|set_tooltip", "plugin:opener|open_url", "plugin:opener|open_url",
              "plugin:opener|open_url"}) {
            answers.push_back(err(refused(command)));
        }
    }
    return answers;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Bridge : public EndToEnd {
protected:
    LoopbackServer server_{e2e::hosted_dir()};

    [[nodiscard]] std::string local(const std::string& page) const {
        return "app://localhost/" + page + "?server=" + server_.origin();
    }

    void check_answers(const json& report, const std::vector<json>& expected) {
        const json& answers = report["answers"];
        ASSERT_EQ(answers.size(), expected.size()) << report.dump(1);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(answers[i]["ok"], expected[i]["ok"])
                << "call " << i << ": " << answers[i].dump();
            EXPECT_EQ(answers[i]["value"], expected[i]["value"]) << "call " << i;
            if (!expected[i]["ok"].get<bool>()) {
                EXPECT_EQ(answers[i]["type"], "string")
                    << "call " << i << " must reject with the JSON string itself";
            }
        }
    }

    // Waits for the launch log to hold `count` lines (the bridge answers asynchronously).
    std::vector<std::string> launches(std::size_t count) {
        for (int i = 0; i < 60 && read_lines(launch_log()).size() < count; ++i)
            std::this_thread::sleep_for(50ms);
        return read_lines(launch_log());
    }
};

TEST_F(Bridge, LocalPageInMainWindowGetsEveryAnswer) {
    auto app = start_test_app(local("bridge.html"));
    const auto report = server_.wait_report("bridge", 60s);
    ASSERT_TRUE(report) << app->stderr_text();
    EXPECT_EQ((*report)["hasWebkit"], false)
        << "the page's own world must not see the message handler";
    check_answers(*report, expected_bridge_answers(true));
    const json& served = (*report)["served"];
    EXPECT_EQ(served[0]["status"], 200) << served.dump();
    EXPECT_EQ(served[0]["type"], "text/html");
    EXPECT_EQ(served[0]["csp"], nullptr);
    EXPECT_NE(served[0]["text"].get<std::string>().find("Invokes native commands"),
              std::string::npos);
    EXPECT_EQ(served[1]["status"], 500);
    EXPECT_EQ(served[1]["text"], "asset not found: missing");
    EXPECT_EQ(launches(1), std::vector<std::string>{"open https://example.com/from-bridge?x=1"});
}

TEST_F(Bridge, LocalPageInAnotherWindowMayGreetButNotCallPlugins) {
    auto app = start_test_app(local("bridge.html"), "other");
    const auto report = server_.wait_report("bridge", 60s);
    ASSERT_TRUE(report) << app->stderr_text();
    check_answers(*report, expected_bridge_answers(false));
    EXPECT_TRUE(read_lines(launch_log()).empty());
}

TEST_F(Bridge, HostedPageGetsNothingEvenWithAForgedOrigin) {
    auto app = start_test_app(server_.origin() + "/remote.html");
    const auto report = server_.wait_report("remote", 60s);
    ASSERT_TRUE(report) << app->stderr_text();
    EXPECT_EQ((*report)["hasWebkit"], false);
    const json& answers = (*report)["answers"];
    ASSERT_EQ(answers.size(), 4U);
    EXPECT_EQ(answers[0], err(refused("greet")));
    EXPECT_EQ(answers[1], err(refused("plugin:window|title")));
    EXPECT_EQ(answers[2], err(refused("plugin:opener|open_url")));
    EXPECT_EQ(answers[3], err(refused("greet")))
        << "a message that names another origin is still judged by the page";
    EXPECT_EQ((*report)["localFetch"], "blocked");
    EXPECT_TRUE(read_lines(launch_log()).empty());
}

// The peak resident memory of a process, in MiB.
long peak_rss_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6)) / 1024;
    }
    return -1;
}

TEST_F(Bridge, HostileMessagesAreRefusedWithinBoundsAndTheProgramLives) {
    auto app = start_test_app(server_.origin() + "/hostile.html");
    const auto report = server_.wait_report("hostile", 120s);
    ASSERT_TRUE(report) << app->stderr_text();
    const json& answers = (*report)["answers"];
    ASSERT_EQ(answers.size(), 6U) << answers.dump().substr(0, 2000);
    EXPECT_EQ(answers[0], err("invalid bridge message: nested too deeply"));
    EXPECT_EQ(answers[1], err("invalid bridge message: too large"));
    EXPECT_EQ(answers[2], err("invalid bridge message: too large once read"));
    EXPECT_EQ(answers[3], err("invalid bridge message: too large"))
        << "a text cut at the bound inside a character still reads as too large";
    EXPECT_EQ(answers[4], err("channel 5 not found"))
        << "a text of exactly the bound is read whole";
    EXPECT_EQ(answers[5], err("channel 5 not found")) << "the bridge still answers after them";

    // Still running, and its memory bounded: reading those messages in full once took 2.4 GB.
    ASSERT_FALSE(app->wait(0ms)) << app->stderr_text();
    const long peak = peak_rss_mib(app->pid());
    std::cout << "peak RSS of the UI process after the hostile messages: " << peak << " MiB\n";
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1024);
}

// A figure of /proc/<pid>/status, in KiB.
long status_kib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Messages just under the size bound that the page may not send (a refused command, or a payload
// past the memory bound) cost the UI process about their own text, and that memory is given back.
// The sanitizers' allocator keeps freed memory in quarantine and adds its own bookkeeping: under
// them the memory figures say nothing about the program, so only the answers are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryFiguresHold = false;
#else
constexpr bool kMemoryFiguresHold = true;
#endif

TEST_F(Bridge, RefusedMessagesCostAboutTheirOwnSizeAndLeaveNothingBehind) {
    auto app = start_test_app(server_.origin() + "/refused.html");
    struct Step {
        std::string answer;
        bool refused;  // the command never runs: the message must cost about its text
    };
    const std::vector<Step> steps = {
        {refused("greet"), true},
        {"invalid bridge message: too large once read", true},
        {"invalid bridge message: too large once read", true},
        {"invalid bridge message: too large once read", true},
        {"channel [", false},  // admitted: built within the memory bound, then given back
    };
    const pid_t pid = app->pid();
    const auto first = server_.wait_report("ready", 60s);
    ASSERT_TRUE(first) << app->stderr_text();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";  // peak := now
        const long base = status_kib(pid, "VmRSS");
        server_.redirect("/go/" + std::to_string(i), "/landed.html");
        const auto answered = server_.wait_report("answer", 120s);
        ASSERT_TRUE(answered) << "step " << i << ": " << app->stderr_text();
        const long peak = status_kib(pid, "VmHWM");
        const json& answer = (*answered)["answer"];
        EXPECT_EQ(answer["id"], i + 1);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_TRUE(answer["value"].get<std::string>().starts_with(steps[i].answer))
            << "step " << i << ": " << answer.dump();

        // Given back once answered: read when the page is ready for the next step.
        const auto next = server_.wait_report("ready", 120s);
        ASSERT_TRUE(next) << "step " << i << ": " << app->stderr_text();
        // The engine hands some of its memory back on its own schedule: wait for the figure.
        const auto answered_at = std::chrono::steady_clock::now();
        long after = status_kib(pid, "VmRSS");
        while (kMemoryFiguresHold && after > base + base / 10 &&
               std::chrono::steady_clock::now() < answered_at + 30s) {
            std::this_thread::sleep_for(100ms);
            after = status_kib(pid, "VmRSS");
        }
        const auto settled = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - answered_at);
        const long size = (*answered)["size"].get<long>() / 1024;
        std::cout << "step " << i << " (" << answer["value"].get<std::string>().substr(0, 40)
                  << "): " << size / 1024 << " MiB message; UI process resident " << base / 1024
                  << " MiB before, peak +" << (peak - base) / 1024 << " MiB ("
                  << static_cast<double>(peak - base) / static_cast<double>(size)
                  << "x the message), " << after / 1024 << " MiB after (" << settled.count()
                  << " ms)\n";
        // The engine's own delivery of the text to this process takes about 2.5 times its size
        // (measured with the zeros, which the reader itself keeps nothing of); the reader adds at
        // most about the text again. Building such a payload took 18 to 24 times the text.
        if (!kMemoryFiguresHold)
            continue;
        if (steps[i].refused) {
            EXPECT_LE(peak - base, 4 * size) << "step " << i;
        }
        EXPECT_LE(after, base + base / 10) << "step " << i;
    }
}

TEST_F(Bridge, CrossOriginFrameInsideALocalPageGetsNothing) {
    auto app = start_test_app(local("iframe.html"));
    const auto report = server_.wait_report("frame", 60s);
    ASSERT_TRUE(report) << app->stderr_text();
    EXPECT_EQ((*report)["bridge"], "undefined");
    EXPECT_EQ((*report)["webkit"], "undefined");
    EXPECT_EQ((*report)["send"], "undefined");
    EXPECT_EQ((*report)["parentSend"], "blocked");
    EXPECT_EQ((*report)["parentDocument"], "blocked");
    EXPECT_EQ((*report)["answered"], false);
}

// The native send function exists on the top frame's window only; a page that deletes it keeps
// its own bridge (captured at document start) and finds no other way to the native side.
TEST_F(Bridge, OnlyTheTopFrameHasTheNativeSendFunction) {
    auto app = start_test_app(local("sealed.html"));
    const auto report = server_.wait_report("sealed", 60s);
    ASSERT_TRUE(report) << app->stderr_text();
    EXPECT_EQ((*report)["send"], "function");
    EXPECT_EQ((*report)["afterDelete"], "undefined");
    EXPECT_EQ((*report)["frameSend"], "undefined")
        << "a same-origin frame gets no send function of its own";
    EXPECT_EQ((*report)["frameWebkit"], "undefined");
    EXPECT_EQ((*report)["frameBridge"], "undefined");
    EXPECT_EQ((*report)["webkit"], "undefined");
    const json& answers = (*report)["answers"];
    ASSERT_EQ(answers.size(), 3U) << answers.dump();
    EXPECT_EQ(answers[0], ok(kGreeting))
        << "the page's bridge still works after the function is gone";
    EXPECT_EQ(
        answers[1],
        (json{{"id", 0}, {"ok", false}, {"value", "invalid bridge message: not a JSON object"}}))
        << "a request that is not text gets the core's error";
    EXPECT_EQ(
        answers[2],
        (json{{"id", 7}, {"ok", true}, {"value", "Hello, Bob! You've been greeted from C++!"}}));
}

// The program refuses to run with a dead bridge: a copy of it with no web-process module beside
// it, and none installed relative to it, ends with the fatal report.
TEST_F(Bridge, AProgramWithoutItsWebProcessModuleEndsWithTheFatalReport) {
    const std::filesystem::path alone = std::filesystem::path(home()) / "alone" / "bin";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(e2e::test_app(), alone / "e2e_test_app");
    ChildProcess app({(alone / "e2e_test_app").string(), "--url", local("bridge.html")},
                     environment(), home() + "/alone-app");
    EXPECT_EQ(app.wait(20s), 101);
    const std::string report = app.stderr_text();
    EXPECT_TRUE(report.starts_with("fatal error in thread 'main' at ")) << report;
    EXPECT_NE(
        report.find("the script bridge's web-process module libruntime-page-bridge.so is missing: "
                    "looked in " +
                    (alone / "web-extensions").string() + " and " +
                    (alone.parent_path() / "lib" / "e2e_test_app" / "web-extensions").string() +
                    "\n"),
        std::string::npos)
        << report;
}

TEST_F(Bridge, CookiesAndLocalStorageSurviveARestart) {
    {
        auto first = start_test_app(server_.origin() + "/storage.html?write");
        const auto report = server_.wait_report("storage", 60s);
        ASSERT_TRUE(report) << first->stderr_text();
        EXPECT_EQ((*report)["cookie"], "");
        const auto window = x11_.find_window("Zemtora", 30s);
        ASSERT_TRUE(window);
        // Closed at once: whatever the page stored must survive a prompt close.
        EXPECT_EQ(close_and_wait(x11_, *window, *first), 0);
    }
    auto second = start_test_app(server_.origin() + "/storage.html");
    const auto report = server_.wait_report("storage", 60s);
    ASSERT_TRUE(report) << second->stderr_text();
    EXPECT_EQ((*report)["cookie"], "session=kept");
    EXPECT_EQ((*report)["stored"], "kept");
}

}  // namespace
}  // namespace e2e
