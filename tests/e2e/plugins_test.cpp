// The core plugins from a local page in window `main`, in the real engine: a table of calls and
// their answers per plugin, refused neighbours, resource ids across plugins, menus on screen and
// events both ways.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

using nlohmann::json;

// This is the record the page keeps for a resolved call. Answers are compared as whole objects, so
// ok(nullptr) still demands that the call was answered, with a null value and no further key. A
// list of pairs such as {{"id", "deep"}, {"kind", "MenuItem"}} passed as the value turns into a
// JSON object, while plain numbers such as pixel bytes turn into an array.
json ok(json value) {
    return {{"ok", true}, {"value", std::move(value)}};
}
// A rejection carries the JSON string itself.
json err(const std::string& text) {
    // The type key takes part in the comparison, so the right text under any other recorded type
    // does not match. A successful answer has no such key, which is why ok() leaves it out.
    return {{"ok", false}, {"value", text}, {"type", "string"}};
}
// JSON numbers compare by value, so the integers here also match an answer that the page sent as
// 1280.0.
json size(int width, int height) {
    return {{"width", width}, {"height", height}};
}
json position(int x, int y) {
    return {{"x", x}, {"y", y}};
}
// The whole message is spelled out, so a command that ran and failed for another reason cannot
// pass as a refused one.
std::string refused(const std::string& command) {
    return "Command " + command + " not allowed by ACL";
}
std::string unavailable(const std::string& command) {
    return "Command " + command + " is not available on this platform";
}
// The id goes in as the page reported it, because the test cannot know it beforehand. With rid 7
// the text starts "resource 7 does not exist".
std::string gone(const json& rid) {
    return "resource " + rid.dump() + " does not exist (it was closed or never created)";
}

// Fixture shared by the tests below. googletest builds a new object for each test, so no report
// and no process carries over from one test to the next. The page under test makes the calls
// itself and posts its results to server_, where the test waits for them by report name.
class Plugins : public EndToEnd {
protected:
    // Declared before app_, so it is destroyed after it: the server object is still there while
    // the app's process object is being torn down.
    LoopbackServer server_{e2e::hosted_dir()};

    // The page learns from the server parameter where to post its reports. The extra text is
    // appended as it stands after that first parameter, so it must begin with "&", as in
    // "&icons=/some/dir", and be ready for use in a query.
    [[nodiscard]] std::string local(const std::string& page, const std::string& extra = "") const {
        return "app://localhost/" + page + "?server=" + server_.origin() + extra;
    }

    // Climbs three levels from the hosted directory and then down into the relative path.
    // canonical() removes the ".." steps and throws if the result does not exist, so the argument
    // must name something present in the source tree.
    static std::string source_dir(const std::string& relative) {
        return std::filesystem::canonical(std::filesystem::path(e2e::hosted_dir()) / "../../.." /
                                          relative)
            .string();
    }

    // Runs plugins.html, with these variables added to the environment, and returns its answers
    // by case name.
    json plugin_answers(ChildProcess*& app_out,
                        const std::map<std::string, std::string>& extra = {}) {
        // insert() adds variables but does not replace one that environment() has already set.
        auto env = environment();
        env.insert(extra.begin(), extra.end());
        // The fixture owns the process, so the app keeps running after this helper returns and the
        // test can go on looking at its window.
        app_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{e2e::test_app(), "--url",
                                     local("plugins.html", "&icons=" + source_dir("shell/icons")),
                                     "--launch-log", launch_log()},
            env, home() + "/app");
        // A borrowed pointer, valid as long as app_ holds this process. It is set before the wait
        // so that a caller who gets null back can still print the app's stderr.
        app_out = app_.get();
        // Null stands for "no report within 60 seconds". Callers must check for it before they
        // index the results.
        const auto report = server_.wait_report("plugins", 60s);
        if (!report)
            return nullptr;
        // ASSERT macros return without a value and cannot be used in a function that returns json,
        // so a failure is recorded here and the run continues. The streamed part is evaluated only
        // when the check fails, which is when the "failure" key is known to exist; the const
        // operator[] requires an existing key.
        EXPECT_FALSE(report->contains("failure")) << (*report)["failure"];
        return (*report)["results"];
    }

    // Checks the rows of the table and nothing else: a result without a row goes unnoticed here,
    // so a new case on the page needs a row or a check of its own.
    static void expect_answers(const json& results,
                               const std::vector<std::pair<std::string, json>>& table) {
        for (const auto& [name, expected] : table) {
            // Has to come before the lookup, since reading a missing key from a const json is
            // undefined. A missing name ends this function, leaving later rows unchecked, but the
            // calling test carries on. A wrong value only records a failure, so one run shows all
            // the differing rows up to that point.
            ASSERT_TRUE(results.contains(name)) << name << " was not called";
            EXPECT_EQ(results[name], expected) << name << ": " << results[name].dump();
        }
    }

    std::unique_ptr<ChildProcess> app_;
};

// One page run supplies all the answers, and the table is compared afterwards. The order of calls
// is therefore the page's, not the table's. Values that differ from run to run, such as resource
// ids and the monitor name, are taken from the answers themselves; the other expectations are
// literals.
TEST_F(Plugins, EveryGrantedCommandAnswersForRealAndNeighboursAreRefused) {
    // Must precede the start of the app: the maximize request is sent while the page runs its
    // calls, and the test reads it only near the end.
    x11_.watch_window_manager_requests();
    ChildProcess* app = nullptr;
    const json results = plugin_answers(app);
    ASSERT_FALSE(results.is_null()) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);
    // Without a window manager there is no frame around the window, so the inner and outer
    // positions below are both this point, and the two sizes are equal as well.
    const Point origin = x11_.position(*window);

    // Both the name AppData and the number 15 resolve under this directory, and AppLog is its logs
    // subdirectory. Cache and config have their own roots under home().
    const std::string data = home() + "/data/com.zemtora.desktop";
    // The name is copied from the answer, so its text is not tested. What is tested is that the
    // current, primary and from-point monitors repeat the same name along with the fixed geometry.
    const json monitor = {{"name", results["window.available_monitors"]["value"][0]["name"]},
                          {"size", size(1920, 1080)},
                          {"position", position(0, 0)},
                          {"workArea", {{"position", position(0, 0)}, {"size", size(1920, 1080)}}},
                          {"scaleFactor", 1}};
    // The id of an image that the page closes later. Closing it again, asking for its size and
    // using it as a menu icon must all fail with this same id in the message.
    const json red = results["image.new"]["value"];
    // A live image id that the page hands to a menu command. The expected error names the actual
    // kind, which shows that ids are shared between plugins but checked by type.
    const json png = results["image.from_bytes.png"]["value"];
    const json icon_item = results["menu.new.icon"]["value"];
    const json& items = results["menu.items"]["value"];

    // An RGBA image takes width × height × 4 bytes: the 2×1 image answers with 8 numbers and the
    // 3×2 icon with 24, while a 2×2 image needs 16 and is refused when given 8.
    expect_answers(
        results,
        {
            // app
            {"app.name", ok("Zemtora")},
            {"app.version", ok("0.1.0")},
            {"app.identifier", ok("com.zemtora.desktop")},
            {"app.framework_version", ok("0.1.0")},
            {"app.bundle_type", ok(nullptr)},
            {"app.supports_multiple_windows", ok(true)},
            // path
            {"path.basename", ok("c")},
            {"path.dirname", ok("/a/b")},
            {"path.extname", ok(".gz")},
            {"path.is_absolute", ok(false)},
            {"path.join", ok("b/c/")},
            {"path.join.not_a_string", err("invalid args `paths` for command `plugin:path|join`: "
                                           "invalid type: integer `5`, expected a string")},
            {"path.normalize", ok("/a/c")},
            {"path.resolve", ok("/x/z")},
            {"path.dir.AppData", ok(data)},
            {"path.dir.15", ok(data + "/db/x.sqlite")},
            {"path.dir.AppLog", ok(data + "/logs")},
            {"path.dir.AppCache", ok(home() + "/cache/com.zemtora.desktop")},
            {"path.dir.AppConfig", ok(home() + "/config/com.zemtora.desktop")},
            {"path.dir.Home", ok(home())},
            {"path.dir.unknown", err("unknown base directory \"Nowhere\"")},
            {"path.dir.not_a_name",
             err("invalid args `directory` for command `plugin:path|resolve_directory`: invalid "
                 "type: boolean `true`, "
                 "expected a base directory name or number")},
            {"path.dir.not_offered", err("base directory Audio is not available on this platform")},
            // window
            {"window.title", ok("Zemtora")},
            {"window.title.by_label", ok("Zemtora")},
            {"window.title.unknown", err("window \"nope\" not found")},
            {"window.inner_size", ok(size(1280, 800))},
            {"window.outer_size", ok(size(1280, 800))},
            {"window.inner_position", ok(position(origin.x, origin.y))},
            {"window.outer_position", ok(position(origin.x, origin.y))},
            {"window.scale_factor", ok(1)},
            {"window.theme", ok("light")},
            {"window.is_visible", ok(true)},
            {"window.is_focused", ok(true)},
            {"window.is_enabled", ok(true)},
            {"window.is_minimized", ok(false)},
            {"window.is_maximized", ok(false)},
            {"window.is_fullscreen", ok(false)},
            {"window.is_decorated", ok(true)},
            {"window.is_resizable", ok(true)},
            {"window.is_maximizable", ok(true)},
            {"window.is_minimizable", ok(true)},
            {"window.is_closable", ok(true)},
            {"window.is_always_on_top", ok(false)},
            {"window.get_all_windows", ok(json::array({"main"}))},
            {"window.available_monitors", ok(json::array({monitor}))},
            {"window.current_monitor", ok(monitor)},
            {"window.primary_monitor", ok(monitor)},
            {"window.monitor_from_point", ok(monitor)},
            {"window.monitor_from_point.outside", ok(nullptr)},
            {"window.activity_name", ok(nullptr)},
            {"window.scene_identifier", ok(nullptr)},
            {"window.internal_toggle_maximize", ok(nullptr)},
            // webview
            {"webview.get_all_webviews",
             ok(json::array({{{"label", "main"}, {"windowLabel", "main"}}}))},
            {"webview.webview_position", ok(position(0, 0))},
            {"webview.webview_size", ok(size(1280, 800))},
            {"webview.internal_toggle_devtools", ok(nullptr)},
            // image
            {"image.new.size", ok(size(2, 1))},
            {"image.new.rgba", ok({255, 0, 0, 255, 0, 0, 255, 128})},
            {"image.new.short", err("a 2x2 RGBA image has 16 bytes, not 8")},
            {"image.png.rgba",
             ok({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0})},
            {"image.ico.size", ok(size(3, 2))},
            {"image.ico.rgba", ok({10,  20,  30,  255, 40,  50,  60,  255, 70,  80,  90,  0,  //
                                   100, 110, 120, 255, 130, 140, 150, 255, 160, 170, 180, 255})},
            {"image.from_bytes.garbage", err("unsupported image format: expected PNG or ICO data")},
            {"image.from_path.ico.size", ok(size(256, 256))},
            {"image.from_path.missing",
             err("failed to read image file /nowhere/missing.png: No such file or directory")},
            // resource ids across plugins
            {"resources.close", ok(nullptr)},
            {"resources.close.again", err(gone(red))},
            {"image.size.closed", err(gone(red))},
            {"menu.set_icon.closed", err(gone(red))},
            {"menu.set_icon", ok(nullptr)},
            {"image.size.menu",
             err("resource " + icon_item["rid"].dump() + " is an Icon, not an Image")},
            {"menu.text.image",
             err("resource " + png.dump() +
                 " is an Image, not a Submenu, MenuItem, Check, Icon or Predefined")},
            // menu
            {"menu.get", ok({{"rid", results["menu.get"]["value"]["rid"]},
                             {"id", "deep"},
                             {"kind", "MenuItem"}})},
            {"menu.get.missing", ok(nullptr)},
            {"menu.text", ok("&Alpha")},
            {"menu.set_text", ok(nullptr)},
            {"menu.text.after", ok("Alpha!")},
            {"menu.is_checked", ok(true)},
            {"menu.set_checked", ok(nullptr)},
            {"menu.is_checked.after", ok(false)},
            {"menu.is_checked.item",
             err("resource " + items[0]["rid"].dump() + " is a MenuItem, not a Check")},
            {"menu.is_enabled", ok(false)},
            {"menu.set_accelerator", ok(nullptr)},
            {"menu.set_accelerator.bad",
             err("invalid accelerator \"Ctrl+Nope\": unknown key Nope")},
            {"menu.insert", ok(nullptr)},
            {"menu.insert.past_end", err("position 9 is past the end of the menu (5 items)")},
            {"menu.prepend", ok(nullptr)},
            {"menu.append.menu", err("a Menu cannot be an item of another menu; use a Submenu")},
            {"menu.append.cycle", err("a submenu cannot hold itself or a menu that holds it")},
            {"menu.remove", ok(nullptr)},
            {"menu.help_menu", err(unavailable("plugin:menu|set_as_help_menu_for_nsapp"))},
            {"menu.windows_menu", err(unavailable("plugin:menu|set_as_windows_menu_for_nsapp"))},
            {"menu.default.text", ok("&Edit")},
            {"menu.bar.none", ok(position(0, 0))},
            {"menu.set_as_window_menu", ok(nullptr)},
            {"menu.set_as_app_menu", ok(nullptr)},
            {"menu.bar.inner_size", ok(size(1280, 800))},
            // defined but not granted: refused before they run
            {"refused.plugin:window|set_title", err(refused("plugin:window|set_title"))},
            {"refused.plugin:window|maximize", err(refused("plugin:window|maximize"))},
            {"refused.plugin:window|close", err(refused("plugin:window|close"))},
            {"refused.plugin:webview|set_webview_size",
             err(refused("plugin:webview|set_webview_size"))},
            {"refused.plugin:webview|create_webview_window",
             err(refused("plugin:webview|create_webview_window"))},
            {"refused.plugin:app|app_hide", err(refused("plugin:app|app_hide"))},
            {"refused.plugin:app|default_window_icon",
             err(refused("plugin:app|default_window_icon"))},
        });

    // Ids are numbers, and what a page gets back names the item it made.
    EXPECT_TRUE(red.is_number_unsigned()) << red;
    EXPECT_TRUE(results["image.from_bytes.ico"]["value"].is_number_unsigned());
    EXPECT_EQ(icon_item["id"], "red");
    // Stops the test if the count is off, because indexing a const json array past its end is
    // undefined.
    ASSERT_EQ(items.size(), 4U) << items.dump();
    EXPECT_EQ(items[0]["id"], "a");
    EXPECT_EQ(items[1]["kind"], "Check");
    EXPECT_EQ(items[2]["kind"], "Predefined");
    EXPECT_EQ(items[3]["kind"], "Submenu");
    EXPECT_EQ(results["menu.remove_at"]["value"]["id"], "first");
    const json& after = results["menu.items.after"]["value"];
    ASSERT_EQ(after.size(), 3U) << after.dump();
    EXPECT_EQ(after[0]["id"], "c");
    EXPECT_EQ(results["menu.default.items"]["value"].size(), 5U);

    // With a menu bar, the web view sits below it inside the same client area.
    const int bar = results["menu.bar.webview_position"]["value"]["y"].get<int>();
    // The web view's y offset is the height of the menu bar. That height depends on font and
    // theme, so only a lower bound is set, enough to rule out a bar that takes up no space.
    EXPECT_GT(bar, 10);
    EXPECT_EQ(results["menu.bar.webview_position"]["value"]["x"], 0);
    // The bar takes its height from the web view and not from the window: a bar of 26 pixels
    // leaves 1280×774, while menu.bar.inner_size in the table stays 1280×800.
    EXPECT_EQ(results["menu.bar.webview_size"]["value"], size(1280, 800 - bar));

    // The maximize toggle asks the window manager to maximize the window (the private display
    // has none, so the window itself stays as it is).
    EXPECT_EQ(x11_.next_state_request(*window, "_NET_WM_STATE_MAXIMIZED_VERT", 5s), 1)
        << "no request to add the maximized state reached the root window";

    // The pointer is somewhere on the one screen.
    const json& cursor = results["window.cursor_position"]["value"];
    // The test never places the pointer, so only the range can be checked: x runs from 0 to 1919
    // on a screen 1920 wide.
    EXPECT_GE(cursor["x"].get<int>(), 0);
    EXPECT_LT(cursor["x"].get<int>(), 1920);
}

// The page does the listening and emitting and posts one report, then a second document loads and
// posts another. The test itself only waits for the two reports in that order.
TEST_F(Plugins, EventsTravelBetweenNativeSideAndPagesAndGoWithTheirPage) {
    auto app = start_test_app(local("events.html"));
    const auto report = server_.wait_report("events", 60s);
    ASSERT_TRUE(report) << app->stderr_text();
    ASSERT_FALSE(report->contains("failure")) << (*report)["failure"] << (*report)["got"];
    // The listener id is assigned at run time. It has to turn up again in the delivered event and
    // in the error for removing the same listener twice.
    const json ping = (*report)["ping"];

    // In order: the emit, two targets that name this page, the application-level listener only
    // for the application target, the plain listener only for the plain emit, nothing after
    // unlisten, nothing for another web view.
    const json expected = json::array({
        json::array({"ping", {{"event", "ping"}, {"id", ping}, {"payload", {{"n", 1}}}}}),
        json::array({"pong", "by label"}),
        json::array({"pong", "to the window"}),
        json::array({"app note", "to the application"}),
        json::array({"note", "to everyone"}),
        json::array({"pong", "last"}),
    });
    // Comparing the whole array checks order and absence together: a delivery to the wrong
    // listener, or one after unlisten, would add an entry. The outer json::array matters, because
    // a plain list of pairs that start with a string would become an object and merge the repeated
    // "pong" entries.
    EXPECT_EQ((*report)["got"], expected);
    EXPECT_EQ((*report)["frozen"], true);

    // These records have only the keys ok and value. err() adds a type key and would not compare
    // equal, so the objects are written out.
    const json& errors = (*report)["errors"];
    EXPECT_EQ(
        errors["badName"],
        json({{"ok", false},
              {"value", "invalid event name \"not a name\": use letters, digits, -, /, : and _"}}));
    EXPECT_EQ(
        errors["unlistenAgain"],
        json({{"ok", false}, {"value", "no listener " + ping.dump() + " for event \"ping\""}}));
    EXPECT_EQ(errors["badTarget"],
              json({{"ok", false},
                    {"value",
                     "invalid args `target` for command `plugin:event|emit_to`: unknown event "
                     "target kind \"Nowhere\""}}));
    EXPECT_EQ(errors["badHandler"],
              json({{"ok", false},
                    {"value",
                     "invalid args `handler` for command `plugin:event|listen`: invalid type: "
                     "string \"x\", expected u32"}}));

    // The next document starts with none of the previous one's listeners.
    const auto after = server_.wait_report("events-after-navigation", 30s);
    ASSERT_TRUE(after) << app->stderr_text();
    ASSERT_FALSE(after->contains("failure")) << (*after)["failure"];
    // An id that has gone stale gets the same answer as one already removed, so a page cannot
    // reach a listener of the document before it.
    EXPECT_EQ((*after)["staleUnlisten"],
              json({{"ok", false},
                    {"value", "no listener " + (*after)["stale"].dump() + " for event \"ping\""}}));
    // Exactly these two entries: a listener surviving from the first document would have added
    // more.
    EXPECT_EQ((*after)["got"], json::array({"first", "second"}));
}

TEST_F(Plugins, PopupMenuOpensAtThePointerAndReportsTheChosenItem) {
    auto app = start_test_app(local("menu.html"));
    // The click has to wait for this report; sent earlier, it could reach the window before the
    // page is ready to react to it.
    const auto ready = server_.wait_report("menu-ready", 60s);
    ASSERT_TRUE(ready) << app->stderr_text();
    ASSERT_FALSE(ready->contains("failure")) << (*ready)["failure"];
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);
    const Point origin = x11_.position(*window);

    x11_.click(*window, {200, 150});
    const auto shown = server_.wait_report("menu-shown", 10s);
    ASSERT_TRUE(shown) << app->stderr_text();
    // The click is given relative to the window, but the cursor is reported in screen coordinates.
    // With the window at (10, 20), a click at (200, 150) must be reported as (210, 170).
    EXPECT_EQ((*shown)["cursor"], position(origin.x + 200, origin.y + 150));

    // The menu's first item lies just below and right of the pointer, once the menu is mapped.
    const Point item{230, 162};
    // The menu is a window of its own, so it is open at this point once the topmost window there
    // is no longer the app's. top_window_at takes screen coordinates, hence the added origin,
    // whereas click takes window ones.
    const auto covered = [&] {
        return x11_.top_window_at({origin.x + item.x, origin.y + item.y}) != window;
    };
    // The menu-shown report does not prove that the menu is on screen yet, so poll for up to about
    // five seconds (250 × 20 ms). Clicking too soon would hit the page below instead of the item.
    for (int i = 0; i < 250 && !covered(); ++i)
        std::this_thread::sleep_for(20ms);
    // The loop also ends when its tries run out, so the condition is tested once more.
    ASSERT_TRUE(covered()) << "no menu appeared over the window";
    x11_.click(*window, item);
    const auto chosen = server_.wait_report("menu-activated", 10s);
    ASSERT_TRUE(chosen) << app->stderr_text();
    EXPECT_EQ((*chosen)["id"], "toggle");
    EXPECT_EQ((*chosen)["checked"], true) << "choosing a check item flips it in the menu model";
    EXPECT_EQ(app->stderr_text(), "") << "a popup started by a page call is no toolkit warning";
}

TEST_F(Plugins, SizesArePhysicalPixelsAndTheThemeIsTheSystems) {
    // GTK at twice the scale, with a dark theme: logical 1280×800 is 2560×1600 device pixels.
    ChildProcess* app = nullptr;
    // Runs the same page as the full test, with only the environment changed, so differing answers
    // come from the scale and the theme.
    const json results = plugin_answers(app, {{"GDK_SCALE", "2"}, {"GTK_THEME", "Adwaita:dark"}});
    ASSERT_FALSE(results.is_null()) << app->stderr_text();
    // The screen keeps its 1920×1080 device pixels at any scale, and only scaleFactor changes. The
    // window, at 2560×1600, is therefore larger than the screen, which has no window manager to
    // shrink it.
    const json monitor = {{"name", results["window.available_monitors"]["value"][0]["name"]},
                          {"size", size(1920, 1080)},
                          {"position", position(0, 0)},
                          {"workArea", {{"position", position(0, 0)}, {"size", size(1920, 1080)}}},
                          {"scaleFactor", 2}};
    // Only rows that bear on scale or theme are listed; the page's other answers are not compared
    // in this test.
    expect_answers(results, {
                                {"window.scale_factor", ok(2)},
                                {"window.inner_size", ok(size(2560, 1600))},
                                {"window.theme", ok("dark")},
                                {"webview.webview_size", ok(size(2560, 1600))},
                                {"window.available_monitors", ok(json::array({monitor}))},
                                {"window.monitor_from_point", ok(monitor)},
                            });
}

TEST_F(Plugins, WindowsAreListedInTheOrderTheyOpenedAsLaterStartsAddThemAndTheUserClosesThem) {
    // Later starts on the profile open their windows in the first process, each with the first
    // free label; the page in window main lists them whenever they change.
    const std::vector<std::string> app_command{e2e::test_app(), "--url", local("windows.html"),
                                               "--launch-log", launch_log()};
    // This process owns all the windows of the test. The later ones share its command line and
    // environment, and so its profile, but each gets a path of its own as the last argument.
    ChildProcess first(app_command, environment(), home() + "/first");
    // The windows all have the same title, so a new one can be told apart only by not being in
    // this list.
    std::vector<unsigned long> seen;
    // Returns the first window not handed out before and records it, or nullopt after about 30
    // seconds (300 × 100 ms). Call it once per opened window: with two new ones at the same time,
    // it could not tell which start each belongs to.
    const auto next_window = [&]() -> std::optional<unsigned long> {
        for (int i = 0; i < 300; ++i) {
            for (const unsigned long window : x11_.windows("Zemtora")) {
                if (std::find(seen.begin(), seen.end(), window) == seen.end()) {
                    seen.push_back(window);
                    return window;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    };
    const auto another_start = [&](const std::string& name) {
        ChildProcess later(app_command, environment(), home() + "/" + name);
        // The later process must end by itself with code 0, leaving its window to the first one.
        // If it is still running after 30 seconds, wait() gives nullopt, which does not equal 0
        // and fails the check.
        EXPECT_EQ(later.wait(30s), 0) << later.stderr_text();
        return next_window();
    };
    // Takes the next report of the window list, so calls must keep step with the changes: one
    // after each opening or closing that is checked. On a timeout it returns null, which equals no
    // array, and the comparison at the call fails.
    const auto labels = [&]() -> json {
        const auto listed = server_.wait_report("windows", 30s);
        return listed ? (*listed)["labels"] : json();
    };

    const auto main = next_window();
    ASSERT_TRUE(main) << first.stderr_text();
    EXPECT_EQ(labels(), json::array({"main"}));
    const auto second = another_start("second");
    ASSERT_TRUE(second);
    EXPECT_EQ(labels(), json::array({"main", "main-2"}));
    const auto third = another_start("third");
    ASSERT_TRUE(third);
    EXPECT_EQ(labels(), json::array({"main", "main-2", "main-3"}));

    // Closes the middle window, so the list must close up around it without renaming main-3.
    x11_.close(*second);
    EXPECT_EQ(labels(), json::array({"main", "main-3"}));
    // The freed label is taken again, and its window is still the newest.
    const auto fourth = another_start("fourth");
    ASSERT_TRUE(fourth);
    // With main and main-3 in use, the first free label is main-2. It comes last because the list
    // follows the order of opening and not the labels.
    EXPECT_EQ(labels(), json::array({"main", "main-3", "main-2"}));

    // The process ends with its last window, whichever that is.
    x11_.close(*main);
    // Window main is closed too, and with it the page that reports the list, so from here on only
    // the process itself can be observed.
    x11_.close(*fourth);
    // nullopt means that the process was still running after half a second, kept alive by the
    // third window although main has gone.
    EXPECT_EQ(first.wait(500ms), std::nullopt) << "a window is still open";
    EXPECT_EQ(close_and_wait(x11_, *third, first), 0);
    // Read after the process has ended, so it covers the whole run, including the shutdown.
    EXPECT_EQ(first.stderr_text(), "");
}

}  // namespace
}  // namespace e2e
