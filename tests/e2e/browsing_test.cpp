// What a browser gives the page's user, with real keys, clicks and pointer moves: reload and
// history keys, the find bar, spelling suggestions and a context menu fit for one window, the
// hovered link's address, and zoom that stays off.
#include <algorithm>
#include <fstream>
#include <functional>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

using nlohmann::json;

class Browsing : public EndToEnd {
protected:
    LoopbackServer server_{e2e::hosted_dir()};

    // Starts the test app on a hosted page, waits for the page and its window, and clicks an empty
    // spot so the page has the keyboard.
    unsigned long start(const std::string& page) {
        app_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{e2e::test_app(), "--url", server_.origin() + "/" + page,
                                     "--launch-log", launch_log(), "--probe", probe_path()},
            environment(), home() + "/app");
        const auto ready = server_.wait_report("ready", 60s);
        if (!ready)
            throw std::runtime_error("the page never loaded: " + app_->stderr_text());
        const auto window = x11_.find_window("Zemtora", 10s);
        if (!window)
            throw std::runtime_error("no window");
        x11_.click(*window, kEmptySpot);
        return *window;
    }

    [[nodiscard]] std::string probe_path() const { return home() + "/probe.json"; }

    // The native state once `wanted` holds of it, or the last one seen after `timeout`.
    json native_state(const std::function<bool(const json&)>& wanted,
                      std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        json state;
        do {
            std::ifstream in(probe_path());
            if (in) {
                const json read = json::parse(in, nullptr, false);
                if (!read.is_discarded())
                    state = read;
                if (!state.is_null() && wanted(state))
                    return state;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return state;
    }

    // A state written after this call.
    json fresh_state() {
        std::filesystem::remove(probe_path());
        return native_state([](const json&) { return true; });
    }

    std::size_t requests_for(const std::string& path) {
        const auto paths = server_.requested();
        return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
    }

    std::optional<std::string> ready_page(std::chrono::milliseconds timeout = 20s) {
        const auto ready = server_.wait_report("ready", timeout);
        if (!ready)
            return std::nullopt;
        return (*ready)["page"].get<std::string>();
    }

    // Takes the page's key reports up to the one for `key` (the modifiers' own come first).
    bool page_saw_key(const std::string& key) {
        while (const auto seen = server_.wait_report("key", 10s)) {
            if ((*seen)["pressed"] == key)
                return true;
        }
        return false;
    }

    // Opens the context menu at `at` the way a person does (the button held until the menu shows)
    // and returns its items, or an empty array.
    json open_menu(unsigned long window, Point at) {
        x11_.press_button(window, at, 3);
        const auto state = native_state([](const json& s) { return !s["menus"].empty(); });
        return state["menus"].empty() ? json::array() : state["menus"][0];
    }

    // Closes the menu with Escape before letting go of the button, so the release chooses nothing.
    void close_menu() {
        x11_.press_key("Escape");
        native_state([](const json& s) { return s["menus"].empty(); });
        x11_.release_button(3);
    }

    static constexpr Point kEmptySpot{600, 380};
    std::unique_ptr<ChildProcess> app_;
};

// A menu's item labels without their mnemonic marks ("_Copy" is "Copy"); "-" is a separator.
std::vector<std::string> labels(const json& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        std::string text = item.get<std::string>();
        text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
        out.push_back(text);
    }
    return out;
}

bool has_item(const json& menu, const std::string& label) {
    const auto all = labels(menu);
    return std::find(all.begin(), all.end(), label) != all.end();
}

TEST_F(Browsing, ReloadKeysAndHistoryButtonsAndKeys) {
    const auto window = start("browse.html");
    ASSERT_EQ(requests_for("/browse.html"), 1U);

    struct Reload {
        const char* key;
        unsigned modifiers;
    };
    std::size_t loads = 1;
    for (const Reload& reload : {Reload{"F5", kNone}, Reload{"r", kCtrl}, Reload{"F5", kShift},
                                 Reload{"r", kCtrl | kShift}}) {
        x11_.press_key(reload.key, reload.modifiers);
        ASSERT_EQ(ready_page(), "browse") << reload.key << " with modifiers " << reload.modifiers;
        EXPECT_EQ(requests_for("/browse.html"), ++loads) << reload.key << " asked the server again";
        x11_.click(window, kEmptySpot);
    }

    // Three pages deep, then back and forward with the mouse's side buttons and with Alt+arrows;
    // each step moves exactly one page.
    x11_.click(window, {40, 28});
    ASSERT_EQ(ready_page(), "browse2");
    x11_.click(window, {40, 28});
    ASSERT_EQ(ready_page(), "browse3");
    x11_.click(window, kEmptySpot, 8);
    EXPECT_EQ(ready_page(), "browse2") << "mouse back button";
    x11_.press_key("Left", kAlt);
    EXPECT_EQ(ready_page(), "browse") << "Alt+Left";
    x11_.press_key("Right", kAlt);
    EXPECT_EQ(ready_page(), "browse2") << "Alt+Right";
    x11_.click(window, kEmptySpot, 9);
    EXPECT_EQ(ready_page(), "browse3") << "mouse forward button";

    // Plain arrows and F5 with Alt are the page's: nothing moves.
    x11_.press_key("Left");
    x11_.press_key("F5", kAlt);
    x11_.press_key("Left", kAlt);
    EXPECT_EQ(ready_page(), "browse2")
        << "the next history step is the first one after the near misses";
    EXPECT_EQ(requests_for("/browse3.html"), 1U) << "nothing reloaded the third page";
}

TEST_F(Browsing, AltArrowsAreThePagesWhenThereIsNoHistoryToGoTo) {
    start("browse.html");
    for (const char* arrow : {"Left", "Right"}) {
        x11_.press_key(arrow, kAlt);
        EXPECT_TRUE(page_saw_key(std::string("Arrow") + arrow)) << "Alt+" << arrow;
    }
    // Keys are handled in order: once F5 has reloaded the page, the arrows have been dealt with.
    x11_.press_key("F5");
    ASSERT_EQ(ready_page(), "browse");
    EXPECT_EQ(requests_for("/browse.html"), 2U) << "only F5 loaded the page again";
}

TEST_F(Browsing, FindBarCountsStepsAndCloses) {
    start("browse.html");
    EXPECT_EQ(fresh_state()["find_bar"]["open"], false);

    x11_.press_key("f", kCtrl);
    EXPECT_TRUE(page_saw_key("f")) << "the page sees Ctrl+F first";
    auto state = native_state([](const json& s) {
        return s["find_bar"]["open"] == true && s["find_bar"]["focused"] == true;
    });
    ASSERT_EQ(state["find_bar"]["open"], true) << state.dump();

    x11_.type_text("needle");
    state = native_state([](const json& s) { return s["find_bar"]["count"] == "3 matches"; });
    EXPECT_EQ(state["find_bar"]["text"], "needle");
    EXPECT_EQ(state["find_bar"]["count"], "3 matches") << state.dump();
    x11_.press_key("Return");
    x11_.press_key("Return", kShift);
    // The root window's pixels hold the page too (the window's own image may lack the web view's).
    EXPECT_TRUE(x11_.screenshot(x11_.root_window(), artefact("find_bar.png")));

    x11_.type_text("s");
    state = native_state([](const json& s) { return s["find_bar"]["count"] == "No matches"; });
    EXPECT_EQ(state["find_bar"]["count"], "No matches") << state.dump();

    x11_.press_key("Escape");
    state = native_state([](const json& s) { return s["find_bar"]["open"] == false; });
    EXPECT_EQ(state["find_bar"]["open"], false) << state.dump();
    EXPECT_EQ(requests_for("/browse.html"), 1U);

    // With the bar closed the keyboard is the page's again: Ctrl+F reaches the page, then the bar.
    x11_.press_key("f", kCtrl);
    EXPECT_TRUE(page_saw_key("f"));
    state = native_state([](const json& s) { return s["find_bar"]["open"] == true; });
    EXPECT_EQ(state["find_bar"]["open"], true);
    x11_.press_key("Escape");
    EXPECT_EQ(native_state(
                  [](const json& s) { return s["find_bar"]["open"] == false; })["find_bar"]["open"],
              false);
}

TEST_F(Browsing, CtrlPOpensTheEnginesPrintDialog) {
    start("browse.html");
    x11_.press_key("p", kCtrl);
    ASSERT_TRUE(page_saw_key("p")) << "the page sees Ctrl+P first";
    ASSERT_TRUE(x11_.find_window("Print", 20s));
    x11_.press_key("Escape");
    for (int i = 0; i < 100 && !x11_.windows("Print").empty(); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(x11_.windows("Print").empty()) << "Escape cancels printing";
}

TEST_F(Browsing, PageThatTakesCtrlFKeepsIt) {
    start("keeps_find.html");
    x11_.press_key("f", kCtrl);
    ASSERT_TRUE(server_.wait_report("kept", 10s));
    // Keys are handled in order: once F5 has reloaded the page, Ctrl+F has been dealt with too.
    x11_.press_key("F5");
    ASSERT_EQ(ready_page(), "keeps-find");
    EXPECT_EQ(fresh_state()["find_bar"]["open"], false) << "the bar stays shut";
}

TEST_F(Browsing, ContextMenusOfferSpellingAndNothingForOtherWindows) {
    const auto window = start("browse.html");
    x11_.click(window, {60, 160});  // into the text area
    ASSERT_TRUE(server_.wait_report("focused", 10s));
    x11_.type_text("helo wrld ");
    const auto typed = server_.wait_report("typed", 10s);
    ASSERT_TRUE(typed);

    // With the caret in a misspelled word, spelling suggestions lead its menu. Words are checked
    // a moment after they are typed: look again until the suggestion is there.
    json menu;
    for (int attempt = 0; attempt < 10; ++attempt) {
        x11_.click(window, {40, 158});  // the caret into "helo"
        menu = open_menu(window, {40, 158});
        if (has_item(menu, "hello")) {
            EXPECT_TRUE(x11_.screenshot(x11_.root_window(), artefact("spelling_menu.png")));
            break;
        }
        close_menu();
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(has_item(menu, "hello")) << menu.dump() << " for the text " << (*typed)["value"];
    const auto items = labels(menu);
    const auto separator = std::find(items.begin(), items.end(), "-");
    ASSERT_NE(separator, items.end()) << menu.dump();
    EXPECT_TRUE(std::find(items.begin(), separator, "hello") != separator)
        << "suggestions come first: " << menu.dump();
    for (const char* kept : {"Cut", "Copy", "Paste", "Select All"}) {
        EXPECT_TRUE(has_item(menu, kept)) << kept << " in " << menu.dump();
    }
    close_menu();

    struct Case {
        const char* what;
        Point at;
        std::vector<std::string> present;  // one of each group's spellings
    };
    const Case cases[] = {
        {"a link", {40, 28}, {"Open Link", "Copy Link Location", "Download Linked File"}},
        {"an image", {50, 250}, {"Copy Image"}},
        {"the page", kEmptySpot, {}},
    };
    for (const Case& c : cases) {
        const json shown = open_menu(window, c.at);
        ASSERT_FALSE(shown.empty()) << c.what;
        for (const auto& label : c.present)
            EXPECT_TRUE(has_item(shown, label)) << c.what << ": " << shown.dump();
        for (const auto& text : labels(shown)) {
            EXPECT_EQ(text.find("New Window"), std::string::npos) << c.what << ": " << shown.dump();
            EXPECT_EQ(text.find("Inspect"), std::string::npos) << c.what << ": " << shown.dump();
        }
        EXPECT_NE(shown.front(), "-") << c.what << ": " << shown.dump();
        EXPECT_NE(shown.back(), "-") << c.what << ": " << shown.dump();
        close_menu();
    }
}

TEST_F(Browsing, OpenLinkSendsAnAddressOutsideTheAppToTheSystemBrowserAndKeepsThePage) {
    const auto window = start("browse.html");
    // Chooses "Open Link" by its mnemonic in the link's menu.
    auto open_link = [&](Point at) {
        const json menu = open_menu(window, at);
        ASSERT_TRUE(has_item(menu, "Open Link")) << menu.dump();
        x11_.press_key("o");
        native_state([](const json& s) { return s["menus"].empty(); });
        x11_.release_button(3);
    };

    open_link({40, 428});
    std::vector<std::string> launched;
    for (int i = 0; i < 100 && launched.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream log(launch_log());
        for (std::string line; std::getline(log, line);)
            launched.push_back(line);
    }
    EXPECT_EQ(launched, std::vector<std::string>{"open https://example.com/away"});
    x11_.click(window, kEmptySpot);
    x11_.press_key("x");
    EXPECT_TRUE(page_saw_key("x")) << "the window keeps its page";
    EXPECT_EQ(requests_for("/browse.html"), 1U);

    // A link inside the app opens in the window, as before.
    open_link({40, 28});
    EXPECT_EQ(ready_page(), "browse2");
    std::ifstream log(launch_log());
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    EXPECT_EQ(lines, 1U) << "nothing else was launched";
}

TEST_F(Browsing, HoveredLinkShowsItsAddressAndZoomStaysOff) {
    const auto window = start("browse.html");
    auto link_status = [&](bool visible) {
        return native_state([visible](const json& s) {
            return s["link_status"]["visible"] == visible;
        })["link_status"];
    };

    x11_.move_pointer(window, {40, 28});
    auto shown = link_status(true);
    EXPECT_EQ(shown["visible"], true);
    EXPECT_EQ(shown["text"], server_.origin() + "/browse2.html");
    EXPECT_TRUE(x11_.screenshot(x11_.root_window(), artefact("link_status.png")));

    x11_.move_pointer(window, {40, 68});  // a javascript: link shows nothing
    EXPECT_EQ(link_status(false)["visible"], false);
    x11_.move_pointer(window, {40, 28});
    EXPECT_EQ(link_status(true)["visible"], true);
    x11_.move_pointer(window, kEmptySpot);
    EXPECT_EQ(link_status(false)["visible"], false);

    // Zoom keys and Ctrl+wheel change nothing, neither the engine's zoom nor the page's scale.
    const auto before = fresh_state();
    ASSERT_EQ(before["zoom"], json::array({1.0}));
    struct Zoom {
        const char* keysym;
        unsigned modifiers;
        const char* page_key;
    };
    for (const Zoom& zoom : {Zoom{"plus", kCtrl | kShift, "+"}, Zoom{"equal", kCtrl, "="},
                             Zoom{"KP_Add", kCtrl, "+"}, Zoom{"minus", kCtrl, "-"}}) {
        x11_.press_key(zoom.keysym, zoom.modifiers);
        ASSERT_TRUE(page_saw_key(zoom.page_key)) << zoom.keysym;
    }
    x11_.click(window, kEmptySpot, 4, kCtrl);
    const auto wheel = server_.wait_report("wheel", 10s);
    ASSERT_TRUE(wheel);
    EXPECT_EQ((*wheel)["scale"], 1);
    EXPECT_EQ((*wheel)["devicePixelRatio"], 1);
    x11_.click(window, kEmptySpot, 5, kCtrl);
    ASSERT_TRUE(server_.wait_report("wheel", 10s));
    EXPECT_EQ(fresh_state()["zoom"], json::array({1.0}));
    EXPECT_EQ(x11_.windows("Zemtora").size(), 1U) << "the title stays";
}

// Where the machine has no graphics device the program keeps GTK, the engine's UI process and its
// compositing off GL; a page's WebGL still draws, and what it draws reaches the screen.
TEST_F(Browsing, WebGlDrawsAndReachesTheScreen) {
    const auto window = start("webgl.html");
    const auto drawn = server_.wait_report("webgl", 10s);
    ASSERT_TRUE(drawn);
    EXPECT_EQ((*drawn)["drawn"], true);
    EXPECT_EQ((*drawn)["read"], json::array({255, 0, 0, 255}));
    constexpr std::uint32_t kRed = 0xff0000;
    std::uint32_t shown = 0;
    for (int i = 0; i < 100 && (shown = x11_.pixel(window, {100, 100})) != kRed; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(shown, kRed) << std::hex << shown;
}

}  // namespace
}  // namespace e2e
