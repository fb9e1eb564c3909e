// The road of one invocation with Zemtora's compiled-in access table: origin, access rule,
// refusal or plugin or the own handler, and exactly one answer.
#include "dispatch.hpp"

#include <gtest/gtest.h>

#include "captured_answer.hpp"
#include "generated.hpp"
#include "greet.hpp"
#include "runtime/dispatcher.hpp"
#include "runtime/opener.hpp"

namespace {

using nlohmann::json;

// This origin matches the scheme "app" and host "localhost" given to the dispatcher in the
// fixture, so the page counts as the app's own. kRemote has a different origin and stands for a
// hosted page.
const std::string kLocal = "app://localhost/index.html";
const std::string kRemote = "https://app.zemtora.com/dashboard";

// Takes the place of the system launcher: it notes each request and reports success, so the tests
// can see what would have been opened without starting a program. It keeps only a reference, so
// the log must outlive it.
class RecordingLauncher final : public runtime::Launcher {
public:
    explicit RecordingLauncher(std::vector<std::string>& log) : log_(log) {}
    runtime::Status open(std::string_view target, const std::optional<std::string>& with) override {
        // Without a chosen program the entry is the bare target, which lets a test compare it
        // directly with the address it sent.
        log_.push_back(std::string(target) + (with ? " with " + *with : ""));
        return runtime::ok_status();
    }
    runtime::Status reveal(std::span<const std::string> paths) override {
        for (const auto& path : paths)
            log_.push_back("reveal " + path);
        return runtime::ok_status();
    }

private:
    std::vector<std::string>& log_;
};

// Stands in for a core plugin: answers with the command it received.
class EchoPlugin final : public runtime::Plugin {
public:
    explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
    [[nodiscard]] std::string_view name() const override { return name_; }
    [[nodiscard]] std::span<const std::string_view> commands() const override { return {}; }
    // The plugin receives the command without its prefix, so "plugin:window|title" arrives as
    // "title" and is answered with "window|title". The invocation is taken by value and owns its
    // reply; when "drop" returns, the reply is destroyed unanswered, and that is what triggers the
    // rejection.
    void invoke(std::string_view command, runtime::Invocation call) override {
        if (command == "drop")
            return;  // forgets to answer
        std::move(call.reply).resolve(name_ + "|" + std::string(command));
    }

private:
    std::string name_;
};

// GoogleTest builds a new fixture for each test, so the log and the plugins start afresh. No
// "tray" plugin is registered, and the table of cases below relies on that.
struct Road : ::testing::Test {
    Road() {
        for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image",
                                 "menu", "__channel__"}) {
            plugins.add(std::make_unique<EchoPlugin>(name));
        }
        // The opener is the real plugin with only its launcher replaced, so its argument checks
        // and address scope run as usual.
        plugins.add(runtime::opener::init({}, std::make_unique<RecordingLauncher>(launched)));
    }

    // Sends one command through the whole dispatcher. The count is checked as soon as dispatch
    // returns, so each command used here must answer before then, and exactly once. The defaults
    // describe the most privileged caller, a local page in the main window.
    runtime::Response call(const std::string& command, json args, const std::string& page = kLocal,
                           const std::string& window = "main") {
        test_support::CapturedAnswer answer;
        test_support::dispatch(dispatcher, {command, std::move(args), {page, window, window}},
                               answer.reply(command));
        EXPECT_EQ(answer.count, 1) << command;
        return answer.response;
    }

    // The order of these members matters. The launcher inside plugins refers to launched, and the
    // dispatcher is built from authority and plugins, so each is declared after what it needs and
    // is destroyed before it.
    std::vector<std::string> launched;
    runtime::PluginRegistry plugins;
    runtime::acl::Authority authority{runtime::acl::builtin_manifests(),
                                      generated::resolved_table()};
    runtime::Dispatcher dispatcher{authority,
                                   {"app", "localhost", std::nullopt, {"app"}, true},
                                   plugins,
                                   zemtora::greet_handler};
};

std::string refused(const std::string& command) {
    return "Command " + command + " not allowed by ACL";
}

TEST_F(Road, DecidesEveryCaseWithItsExactAnswer) {
    struct Case {
        std::string command;
        std::string page;
        std::string window;
        bool ok;
        json answer;
    };
    // The refusals show the order of the checks. set_title is refused although its plugin exists,
    // while tray passes the access rule and fails only because no such plugin is registered. A
    // local page reaches the own handler from any window listed here, but window commands are tied
    // to "main". Command names and window labels are case-sensitive, and "localhost.evil.com"
    // shows that a host is compared whole, not by its beginning. Fetching a channel is open to the
    // remote page too.
    const Case cases[] = {
        {"plugin:window|title", kLocal, "main", true, "window|title"},
        {"plugin:window|set_title", kLocal, "main", false, refused("plugin:window|set_title")},
        {"plugin:opener|open_path", kLocal, "main", false, refused("plugin:opener|open_path")},
        {"plugin:window|no_such_command", kLocal, "main", false,
         refused("plugin:window|no_such_command")},
        {"plugin:nobody|nothing", kLocal, "main", false, refused("plugin:nobody|nothing")},
        {"plugin:window", kLocal, "main", false, refused("plugin:window")},
        {"plugin:tray|set_tooltip", kLocal, "main", false, "plugin tray not found"},
        {"plugin:app|version", kLocal, "main", true, "app|version"},
        {"greet", kLocal, "main", true, "Hello, Ann! You've been greeted from C++!"},
        {"no_such_command", kLocal, "main", false, "Command no_such_command not found"},
        {"Greet", kLocal, "main", false, "Command Greet not found"},
        {"plugin:window|title", kRemote, "main", false, refused("plugin:window|title")},
        {"greet", kRemote, "main", false, refused("greet")},
        {"plugin:window|title", kLocal, "settings", false, refused("plugin:window|title")},
        {"plugin:window|title", kLocal, "Main", false, refused("plugin:window|title")},
        {"greet", kLocal, "settings", true, "Hello, Ann! You've been greeted from C++!"},
        {"plugin:window|title", "app://localhost.evil.com/", "main", false,
         refused("plugin:window|title")},
        {"plugin:window|title", "http://app.localhost/", "main", false,
         refused("plugin:window|title")},
        {"plugin:window|title", "", "main", false, refused("plugin:window|title")},
        {std::string(runtime::kChannelFetchCommand), kRemote, "main", true, "__channel__|fetch"},
    };
    for (const Case& c : cases) {
        // Every case sends the same argument. Only greet uses it; the echo plugins ignore it.
        const auto response = call(c.command, json{{"name", "Ann"}}, c.page, c.window);
        EXPECT_EQ(response.ok, c.ok) << c.command << " from " << c.page << " in " << c.window;
        EXPECT_EQ(response.value, c.answer)
            << c.command << " from " << c.page << " in " << c.window;
    }
}

TEST_F(Road, OpenUrlPassesTheAddressScope) {
    struct Case {
        json args;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {{{"url", "https://example.com/a/b?c=d#e"}}, std::nullopt},
        {{{"url", "http://example.com"}}, std::nullopt},
        {{{"url", "mailto:"}}, std::nullopt},
        {{{"url", "tel:+15551234"}}, std::nullopt},
        {{{"url", "https://example.com"}, {"with", "firefox"}},
         "Not allowed to open url https://example.com with firefox"},
        {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        {{{"url", "HTTPS://example.com"}}, "Not allowed to open url HTTPS://example.com"},
        {{{"url", " https://example.com"}}, "Not allowed to open url  https://example.com"},
        {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
        {{{"url", "https://example.com"}, {"with", nullptr}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so the log is emptied first; otherwise an earlier launch
        // would hide a refusal that still opened something.
        launched.clear();
        const auto response = call("plugin:opener|open_url", c.args);
        if (c.refusal) {
            EXPECT_FALSE(response.ok) << c.args;
            EXPECT_EQ(response.value, *c.refusal);
            EXPECT_TRUE(launched.empty()) << c.args;
        } else {
            EXPECT_TRUE(response.ok) << c.args << " " << response.value;
            // The launcher must get the address unchanged, exactly once and with no program named.
            EXPECT_EQ(launched, std::vector<std::string>{c.args["url"].get<std::string>()});
        }
    }
    // The same address passes from the local page, so the origin alone makes the difference here.
    EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://example.com"}}, kRemote).ok);
    // A value of the wrong type is reported as an invalid argument, naming the key and the
    // command, and not as an address outside the scope.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", 7}}).value,
              "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `7`, "
              "expected a "
              "borrowed string");
}

TEST_F(Road, RevealTakesAnyListOfPaths) {
    EXPECT_TRUE(
        call("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/a b", "/etc/hosts"}}}).ok);
    // Each path is handed on in the order given, including one with a space and one outside the
    // user's own folders.
    EXPECT_EQ(launched, (std::vector<std::string>{"reveal /tmp/a b", "reveal /etc/hosts"}));
    // A single string is not accepted as a list of one, and leaving out the key is an error rather
    // than an empty list.
    EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"paths", "/tmp"}}).ok);
    EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", json::object()).ok);
}

TEST_F(Road, AnUnansweredInvocationIsRejectedNotLeftPending) {
    const auto response = call("plugin:window|title", json::object());  // sanity: echo answers
    EXPECT_TRUE(response.ok);

    // A plugin that returns without answering: the page still hears back, once.
    runtime::PluginRegistry silent;
    // The plugin is called directly, without the dispatcher, so the rejection can only come from
    // the reply itself being destroyed.
    silent.add(std::make_unique<EchoPlugin>("window"));
    test_support::CapturedAnswer answer;
    {
        // The inner block ends before the count is read. By then both the plugin's copy and the
        // moved-from call are gone, so a count of 1 also shows that the emptied one did not
        // answer.
        runtime::Invocation call{
            "plugin:window|drop", json::object(), answer.reply("plugin:window|drop"), {}, {}, {}};
        silent.find("window")->invoke("drop", std::move(call));
    }
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.response.ok);
    EXPECT_EQ(answer.response.value, "Command plugin:window|drop ended without an answer");
}

TEST(Reply, AnswersExactlyOnce) {
    test_support::CapturedAnswer answer;
    runtime::Reply reply = answer.reply("greet");
    // Moving hands over the duty to answer. If the source stayed pending, both objects could
    // answer the same call.
    runtime::Reply moved = std::move(reply);
    // Checking the moved-from state on purpose.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_FALSE(reply.pending());
    EXPECT_TRUE(moved.pending());
    std::move(moved).resolve("first");
    std::move(moved).reject("second");  // NOLINT(bugprone-use-after-move): must be a no-op
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.response.value, "first");
}

}  // namespace
