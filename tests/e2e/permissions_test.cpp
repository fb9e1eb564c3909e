// Site permission requests in a real window: the prompt above the page, answered by a real click
// and remembered in the profile across a restart; frames of other sites are never asked about.
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

// The prompt bar's background in GTK's default theme.
constexpr std::uint32_t kPromptColour = 0xf1e6d9;

// Where the test pages put the button that asks.
constexpr Point kAskButton{300, 200};

// The bar's "Allow" button: the first of its two buttons at the bar's right end.
Point allow_button(Size window, const X11Client::Patch& bar) {
    // The x is counted from the right edge, so it follows the window's width: 1280 gives 1140. The
    // y comes from where the bar's colour was found, so no bar height is assumed here.
    return {window.width - 140, bar.centre.y};
}

class SitePermissionPrompt : public EndToEnd {
protected:
    LoopbackServer server_{e2e::hosted_dir()};

    [[nodiscard]] std::string probe_path() const { return home() + "/probe.json"; }

    std::unique_ptr<ChildProcess> start_probed(const std::string& url) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{e2e::test_app(), "--url", url, "--launch-log", launch_log(),
                                     "--probe", probe_path()},
            environment(), home() + "/app");
    }

    // Whether the window still shows a prompt bar's colour once a gone bar has had time (5 s) to
    // be drawn over: the probe sees a bar go before the window is redrawn.
    bool prompt_colour_stays(unsigned long window) {
        for (int i = 0; i < 50 && x11_.find_colour(window, kPromptColour); ++i)
            std::this_thread::sleep_for(100ms);
        return x11_.find_colour(window, kPromptColour).has_value();
    }

    // The questions the prompt bars show now, read from the test app's probe, waiting until
    // `done` holds for them.
    std::vector<std::string> questions_when(
        const std::function<bool(const std::vector<std::string>&)>& done) const {
        return probed_when("permission_questions", done);
    }

    // A list the probe reports ("permission_questions", "site_permissions"), waiting until `done`
    // holds for it.
    std::vector<std::string> probed_when(
        const std::string& key,
        const std::function<bool(const std::vector<std::string>&)>& done) const {
        // Keeps the last list that could be read, so one bad read does not wipe what an earlier
        // pass found.
        std::vector<std::string> found;
        // 300 passes with waits of 100 ms give the app about 30 seconds.
        for (int i = 0; i < 300; ++i) {
            std::ifstream in(probe_path());
            // With exceptions turned off, a missing or half-written file parses to a discarded
            // value and is simply read again on the next pass.
            const auto state = nlohmann::json::parse(in, nullptr, false);
            if (!state.is_discarded())
                found = state.value(key, std::vector<std::string>{});
            // Asked on each pass, even when the read failed; `done` then sees the last good list,
            // or an empty one if there has been none.
            if (done(found))
                break;
            std::this_thread::sleep_for(100ms);
        }
        // Running out of time is not reported here: the caller gets the last list and its own
        // comparison fails, showing what was there.
        return found;
    }

    // The same loopback server under another name: another origin of the app.
    [[nodiscard]] std::string other_origin() const {
        // Nine is the length of the numeric loopback address. Scheme and port stay as they are, so
        // the same server answers while the host, and with it the origin, differs. An origin
        // without that address would make `replace` throw.
        std::string origin = server_.origin();
        return origin.replace(origin.find("127.0.0.1"), 9, "localhost");
    }

    // A file that does not exist reads as an empty string. That differs from a store whose answers
    // were all reset, which still holds its header line.
    [[nodiscard]] std::string store_text() const {
        std::ifstream in(home() + "/data/com.zemtora.desktop/site-permissions");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(SitePermissionPrompt, AnsweredByAClickAndRememberedAcrossARestart) {
    const std::string address = server_.origin() + "/permission.html";
    {
        auto app = start_test_app(address);
        const auto ready = server_.wait_report("ready", 60s);
        ASSERT_TRUE(ready) << app->stderr_text();
        EXPECT_EQ((*ready)["permission"], "default");
        const auto window = x11_.find_window("Zemtora", 30s);
        ASSERT_TRUE(window) << app->stderr_text();
        x11_.click(*window, kAskButton);
        std::optional<X11Client::Patch> bar;
        for (int i = 0; i < 300 && !bar; ++i) {
            std::this_thread::sleep_for(100ms);
            bar = x11_.find_colour(*window, kPromptColour);
        }
        EXPECT_TRUE(x11_.screenshot(*window, artefact("permission-prompt.png")));
        ASSERT_TRUE(bar) << "no prompt";
        EXPECT_FALSE(server_.wait_report("permission", 500ms)) << "the page waits for the answer";

        x11_.click(*window, allow_button(x11_.size(*window), *bar));
        const auto answer = server_.wait_report("permission", 20s);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["initial"], "default");
        EXPECT_EQ((*answer)["result"], "granted");
        EXPECT_FALSE(prompt_colour_stays(*window)) << "the prompt goes once answered";
        EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
    }
    EXPECT_EQ(store_text(), "site-permissions 2\nallow notifications " + server_.origin() + " " +
                                server_.origin() + "\n");

    // After a restart the page reads the stored answer at once.
    auto again = start_test_app(address);
    const auto ready = server_.wait_report("ready", 60s);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["permission"], "granted");
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);
    x11_.click(*window, kAskButton);
    const auto answer = server_.wait_report("permission", 20s);
    ASSERT_TRUE(answer) << "the remembered answer is given without asking";
    EXPECT_EQ((*answer)["result"], "granted");
    EXPECT_FALSE(x11_.find_colour(*window, kPromptColour));
    EXPECT_EQ(close_and_wait(x11_, *window, *again), 0);
}

TEST_F(SitePermissionPrompt, DeniedFromTheKeyboard) {
    auto app = start_test_app(server_.origin() + "/permission.html");
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    x11_.click(*window, kAskButton);
    std::optional<X11Client::Patch> bar;
    for (int i = 0; i < 300 && !bar; ++i) {
        std::this_thread::sleep_for(100ms);
        bar = x11_.find_colour(*window, kPromptColour);
    }
    ASSERT_TRUE(bar) << "no prompt";
    x11_.press_key("d", kAlt);  // the Deny button's mnemonic
    const auto answer = server_.wait_report("permission", 20s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["result"], "denied");
    // Read while the app still runs, so the denial has to be in the file by the time the page gets
    // its answer.
    EXPECT_EQ(store_text(), "site-permissions 2\ndeny notifications " + server_.origin() + " " +
                                server_.origin() + "\n");
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

TEST_F(SitePermissionPrompt, AQuestionGoesWithThePageThatAsked) {
    auto app = start_probed(server_.origin() + "/permission.html");
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    x11_.click(*window, kAskButton);
    ASSERT_FALSE(questions_when([](const auto& shown) { return !shown.empty(); }).empty());

    // A reload commits a new document: the old one's question is dropped unanswered.
    x11_.press_key("F5");
    const auto ready = server_.wait_report("ready", 30s);
    ASSERT_TRUE(ready) << app->stderr_text();
    // The dropped question is refused to the engine, which may then answer the new page "denied"
    // for the rest of the session (seen once in many runs, when the refusal reached the page
    // process first); what the program decides is that nothing is asked and nothing is stored.
    EXPECT_TRUE((*ready)["permission"] == "default" || (*ready)["permission"] == "denied")
        << (*ready)["permission"];
    EXPECT_TRUE(questions_when([](const auto& shown) { return shown.empty(); }).empty());
    EXPECT_FALSE(prompt_colour_stays(*window));
    EXPECT_EQ(store_text(), "");
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

TEST_F(SitePermissionPrompt, AFrameOfAnotherSiteIsRefusedWithoutAsking) {
    auto app = start_test_app(server_.origin() + "/framed-permission.html");
    // The frame sends its own report when it is ready; clicking earlier could miss the button
    // inside it.
    ASSERT_TRUE(server_.wait_report("frame-ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);
    x11_.click(*window, kAskButton);
    const auto answer = server_.wait_report("frame", 30s);
    ASSERT_TRUE(answer) << app->stderr_text();
    // One click yields both results, and neither the notification nor the location request may
    // reach the user.
    EXPECT_EQ((*answer)["notification"], "denied");
    EXPECT_EQ((*answer)["location"], "error 1");  // PERMISSION_DENIED
    EXPECT_FALSE(x11_.find_colour(*window, kPromptColour)) << "no prompt for another site";
    EXPECT_EQ(store_text(), "") << "nothing remembered for it";
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

TEST_F(SitePermissionPrompt, AnotherOriginOfTheAppIsAskedAboutByName) {
    // The app moves on to another host of its own: its request is put to the user, naming it.
    const std::string other = other_origin();
    // The app starts on the server's own origin and `next` leads it to the other one, so the
    // request comes from an origin that was not the start address.
    auto app =
        start_probed(server_.origin() + "/permission.html?next=" + other + "/permission.html");
    const auto ready = server_.wait_report("ready", 60s);
    ASSERT_TRUE(ready) << app->stderr_text();
    // Fatal, because a report from the first origin would mean the page never moved on and the
    // checks below would be about the wrong site.
    ASSERT_EQ((*ready)["origin"], other);
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    x11_.click(*window, kAskButton);
    // The probe is used here because the bar's colour cannot tell which origin the question names.
    const auto questions = questions_when([](const auto& shown) { return !shown.empty(); });
    EXPECT_EQ(questions, std::vector<std::string>{other + " wants to show notifications."});
    x11_.press_key("a", kAlt);  // the Allow button's mnemonic
    const auto answer = server_.wait_report("permission", 20s);
    ASSERT_TRUE(answer) << app->stderr_text();
    EXPECT_EQ((*answer)["result"], "granted");
    // The answer is filed under the origin that asked, not under the one the app was started with.
    EXPECT_EQ(store_text(),
              "site-permissions 2\nallow notifications " + other + " " + other + "\n");
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

TEST_F(SitePermissionPrompt, ARequestMadeWhileLeavingIsTheLeavingPagesOwn) {
    // The app's own origin has been allowed notifications. A page of another origin sends the
    // window there through a redirect of its own (after which the view names the destination,
    // as it does not for a navigation the page starts directly), the answer held back so the
    // navigation stays under way, and asks meanwhile: the question is about the page that asked,
    // and the app's answer is not lent to it.
    const std::string own = server_.origin();
    const std::string other = other_origin();
    std::filesystem::create_directories(home() + "/data/com.zemtora.desktop");
    std::ofstream(home() + "/data/com.zemtora.desktop/site-permissions")
        << "site-permissions 2\nallow notifications " << own << " " << own << "\n";
    server_.redirect("/jump", own + "/held");
    server_.hold("/held");
    auto app = start_probed(other + "/permission-race.html?to=/jump");
    const auto ready = server_.wait_report("ready", 60s);
    ASSERT_TRUE(ready) << app->stderr_text();
    EXPECT_EQ((*ready)["permission"], "default");
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    const std::vector<std::string> leaving{own + "/held"};
    ASSERT_EQ(probed_when("view_uris", [&](const auto& uris) { return uris == leaving; }), leaving)
        << "the view names the destination once the redirect is followed";

    x11_.click(*window, kAskButton);
    EXPECT_EQ(questions_when([](const auto& shown) { return !shown.empty(); }),
              std::vector<std::string>{other + " wants to show notifications."});
    const auto unasked = server_.wait_report("permission", 500ms);
    EXPECT_FALSE(unasked) << "answered without asking: " << (unasked ? unasked->dump() : "");
    x11_.press_key("d", kAlt);
    const auto answer = server_.wait_report("permission", 20s);
    ASSERT_TRUE(answer) << app->stderr_text();
    EXPECT_EQ((*answer)["origin"], other);
    EXPECT_EQ((*answer)["result"], "denied");
    EXPECT_EQ(store_text(), "site-permissions 2\nallow notifications " + own + " " + own +
                                "\ndeny notifications " + other + " " + other + "\n");
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

TEST_F(SitePermissionPrompt, TheSitePermissionsDialogListsAndResetsAnAnswer) {
    const std::string address = server_.origin() + "/permission.html";
    const std::string own = server_.origin();
    {
        auto app = start_probed(address);
        ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
        const auto window = x11_.find_window("Zemtora", 30s);
        ASSERT_TRUE(window);
        x11_.click(*window, kAskButton);
        ASSERT_FALSE(questions_when([](const auto& shown) { return !shown.empty(); }).empty());
        x11_.press_key("d", kAlt);
        // The answer must be settled before the dialog opens, since the dialog lists answers.
        ASSERT_TRUE(server_.wait_report("permission", 20s));

        // Ctrl+I opens the dialog of the site's answers; its Reset forgets the one answer.
        x11_.press_key("i", kCtrl);
        const auto listed =
            probed_when("site_permissions", [](const auto& rows) { return !rows.empty(); });
        EXPECT_EQ(listed, std::vector<std::string>{own + " may not show notifications"});
        const auto dialog = x11_.find_window("Site Permissions", 10s);
        ASSERT_TRUE(dialog);
        // `press_key` names no window, and without a window manager nothing else hands the new
        // dialog the focus, so Return needs this first.
        x11_.focus(*dialog);
        x11_.press_key("Return");  // the first Reset button has the focus
        EXPECT_TRUE(
            probed_when("site_permissions", [](const auto& rows) { return rows.empty(); }).empty());
        // The header stays when the last answer is forgotten, so the file is not empty.
        EXPECT_EQ(store_text(), "site-permissions 2\n");
        EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
    }

    // The next start asks again.
    auto again = start_probed(address);
    const auto ready = server_.wait_report("ready", 60s);
    ASSERT_TRUE(ready) << again->stderr_text();
    // Back to "default" rather than "denied": the reset survived the restart.
    EXPECT_EQ((*ready)["permission"], "default");
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window);
    x11_.click(*window, kAskButton);
    EXPECT_EQ(questions_when([](const auto& shown) { return !shown.empty(); }),
              std::vector<std::string>{own + " wants to show notifications."});
    EXPECT_EQ(close_and_wait(x11_, *window, *again), 0);
}

TEST_F(SitePermissionPrompt, ASecondWindowKnowsTheFirstWindowsAnswer) {
    const std::string address = server_.origin() + "/permission.html";
    auto app = start_probed(address);
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one);
    x11_.click(*one, kAskButton);
    ASSERT_FALSE(questions_when([](const auto& shown) { return !shown.empty(); }).empty());
    x11_.press_key("a", kAlt);
    const auto allowed = server_.wait_report("permission", 20s);
    ASSERT_TRUE(allowed);
    EXPECT_EQ((*allowed)["result"], "granted");

    // A second start opens its window (main-2) in this process: no question, the same answer.
    auto second = start_test_app(address);
    // The second process hands its request over and ends by itself with status 0, while `app`
    // keeps running.
    EXPECT_EQ(second->wait(30s), 0) << second->stderr_text();
    const auto ready = server_.wait_report("ready", 60s);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["permission"], "granted");
    // Both windows carry the same title, so `find_window` could return the first one again.
    // Listing them and skipping `one` finds the new window, within about 30 seconds.
    std::optional<unsigned long> two;
    for (int i = 0; i < 300 && !two; ++i) {
        for (const auto window : x11_.windows("Zemtora")) {
            if (window != *one)
                two = window;
        }
        if (!two)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(two);
    x11_.click(*two, kAskButton);
    const auto answer = server_.wait_report("permission", 20s);
    ASSERT_TRUE(answer) << "the answer is given without asking";
    EXPECT_EQ((*answer)["result"], "granted");
    // A predicate that is true at once turns the poll into a single reading of what is shown now.
    EXPECT_TRUE(questions_when([](const auto&) { return true; }).empty());
    EXPECT_FALSE(x11_.find_colour(*two, kPromptColour));
    // The second window goes first, so that closing `one` closes the last window and the process
    // can end.
    x11_.close(*two);
    EXPECT_EQ(close_and_wait(x11_, *one, *app), 0);
}

}  // namespace
}  // namespace e2e
