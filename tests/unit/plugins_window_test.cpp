// The window and webview plugins over a window backend: which window a call means, the shapes of
// the answers, the maximize toggle's rule, and what a backend without windows answers.
#include <gtest/gtest.h>

#include "plugin_harness.hpp"
#include "runtime/dispatcher.hpp"

namespace {

using namespace plugin_test;

// Overrides only the calls these tests rely on. The rest keep the base class's answers, which is
// how cursor_position comes to be reported as not available.
class TwoWindows final : public runtime::WindowBackend {
public:
    [[nodiscard]] runtime::Result<std::vector<std::string>> window_labels() const override {
        return std::vector<std::string>{"main", "tools"};
    }
    [[nodiscard]] runtime::Result<runtime::WindowState> window_state(
        std::string_view label) const override {
        // at() throws for a label that is not in states, so the plugin has to check a label
        // against window_labels before it asks for the state. The "gone" case depends on that
        // order.
        runtime::WindowState state = states.at(std::string(label));
        return state;
    }
    [[nodiscard]] runtime::Result<std::vector<runtime::MonitorInfo>> monitors() const override {
        return std::vector<runtime::MonitorInfo>{left, right};
    }
    // Records the request and leaves states alone. A test that needs the window maximized
    // afterwards sets that itself.
    runtime::Status set_maximized(std::string_view label, bool maximized) override {
        maximize_calls.emplace_back(std::string(label), maximized);
        return runtime::ok_status();
    }

    std::map<std::string, runtime::WindowState> states;
    // The two monitors lie side by side: left covers x from 0 up to 1920 and right from 1920 up to
    // 4480. The work area of left is 40 shorter than the monitor, and right has no name, which
    // must come out as null.
    runtime::MonitorInfo left{"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0};
    runtime::MonitorInfo right{
        std::nullopt, {{1920, 0}, {2560, 1440}}, {{1920, 0}, {2560, 1440}}, 1.5};
    std::vector<std::pair<std::string, bool>> maximize_calls;
};

class WindowPlugin : public ::testing::Test {
protected:
    WindowPlugin() {
        runtime::WindowState main;
        main.title = "Main";
        // The inner and outer rectangles differ in every number but are read through similar
        // commands, so an answer taken from the wrong one shows.
        main.inner = {{10, 40}, {1280, 800}};
        main.outer = {{0, 0}, {1300, 850}};
        main.scale_factor = 1.5;
        main.theme = runtime::Theme::Dark;
        main.resizable = main.maximizable = true;
        // Copied after main is filled in, so tools differs from it only in the title and in not
        // being maximizable. Fields set on main below this line would not reach it.
        runtime::WindowState tools = main;
        tools.title = "Tools";
        tools.maximizable = false;
        windows.states = {{"main", main}, {"tools", tools}};
        core.platform.windows = &windows;
        core.initialize();
    }
    TwoWindows windows;
    CorePlugins core;
};

TEST_F(WindowPlugin, AnswersForTheNamedWindowOrTheCallersOwn) {
    // Each row is a command with its arguments, then the answer. Without a label the caller's own
    // window, "main", is meant. Positions and sizes come back as the backend gave them, not
    // divided by the scale factor of 1.5. A monitor's right edge is outside it: x = 2000 falls on
    // right, while 4480, which is 1920 + 2560, is on neither and gives null.
    const std::pair<std::pair<std::string, json>, Answer> cases[] = {
        {{"title", json::object()}, ok("Main")},
        {{"title", {{"label", "tools"}}}, ok("Tools")},
        {{"title", {{"label", "gone"}}}, error("window \"gone\" not found")},
        {{"title", {{"label", 3}}},
         error("invalid args `label` for command `plugin:window|title`: invalid type: integer `3`, "
               "expected a string")},
        {{"inner_position", json::object()}, ok({{"x", 10}, {"y", 40}})},
        {{"outer_size", json::object()}, ok({{"width", 1300}, {"height", 850}})},
        {{"scale_factor", json::object()}, ok(1.5)},
        {{"theme", json::object()}, ok("dark")},
        {{"get_all_windows", json::object()}, ok({"main", "tools"})},
        {{"activity_name", json::object()}, ok(nullptr)},
        {{"monitor_from_point", {{"x", 2000}, {"y", 10.5}}},
         ok({{"name", nullptr},
             {"size", {{"width", 2560}, {"height", 1440}}},
             {"position", {{"x", 1920}, {"y", 0}}},
             {"workArea",
              {{"position", {{"x", 1920}, {"y", 0}}},
               {"size", {{"width", 2560}, {"height", 1440}}}}},
             {"scaleFactor", 1.5}})},
        {{"monitor_from_point", {{"x", 4480}, {"y", 0}}}, ok(nullptr)},
        {{"cursor_position", json::object()},
         error("Command plugin:window|cursor_position is not available on this platform")},
    };
    for (const auto& [call, expected] : cases) {
        EXPECT_EQ(core.call("window", call.first, call.second), expected)
            << call.first << " " << call.second;
    }
}

TEST_F(WindowPlugin, MaximizeTogglesOnlyWindowsThatMayBeMaximized) {
    EXPECT_EQ(core.call("window", "internal_toggle_maximize"), ok(nullptr));
    // The toggle reads the state from the backend each time, so the change made here turns the
    // next call into a request to restore.
    windows.states["main"].maximized = true;
    EXPECT_EQ(core.call("window", "internal_toggle_maximize"), ok(nullptr));
    // A window that may not be maximized still answers null, as if done; only the missing entry in
    // maximize_calls tells the difference.
    EXPECT_EQ(core.call("window", "internal_toggle_maximize", json{{"label", "tools"}}),
              ok(nullptr));
    // Three calls but two requests, both for "main": on, then off.
    EXPECT_EQ(windows.maximize_calls,
              (std::vector<std::pair<std::string, bool>>{{"main", true}, {"main", false}}));
}

// No window, webview or menu backend is set before initialize. Commands that need one must answer
// with an error instead of reaching through a null pointer.
TEST(CorePluginsWithoutBackends, AnswerThatTheCommandIsNotAvailable) {
    CorePlugins core;
    core.initialize();
    for (const auto& [plugin, command] :
         std::vector<std::pair<std::string, std::string>>{{"window", "title"},
                                                          {"window", "available_monitors"},
                                                          {"webview", "webview_size"},
                                                          {"menu", "popup"},
                                                          {"menu", "set_as_help_menu_for_nsapp"}}) {
        json args = json::object();
        // The menu commands need a real menu to act on. Making one works without a backend, so the
        // error that follows is about the platform and not about a missing resource id.
        if (plugin == "menu")
            args = {{"rid", core.call("menu", "new", json{{"kind", "Menu"}}).value["rid"]}};
        EXPECT_EQ(core.call(plugin, command, args),
                  error("Command plugin:" + plugin + "|" + command +
                        " is not available on this platform"));
    }
}

TEST(CorePlugins, RegisterInOrderAndAnswerUngrantedCommandsAsUnavailable) {
    CorePlugins core;
    std::vector<std::string> names;
    // The names are read before initialize, so the list shows the order in which the plugins were
    // registered. A new plugin has to be added to the expected list at its own place.
    for (const auto& plugin : core.plugins)
        names.emplace_back(plugin->name());
    EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                               "resources", "image", "menu", "__channel__"}));
    core.initialize();
    // Were one ever dispatched, a defined but ungranted command does nothing and says so; an
    // undefined one is not found.
    for (const auto& [plugin, command] :
         std::vector<std::pair<std::string, std::string>>{{"window", "set_title"},
                                                          {"window", "close"},
                                                          {"webview", "print"},
                                                          {"app", "app_hide"}}) {
        EXPECT_EQ(core.call(plugin, command, json{{"title", "x"}}),
                  error("Command plugin:" + plugin + "|" + command +
                        " is not available on this platform"));
    }
    // The expected text comes from the dispatcher's own function, so a change to its wording does
    // not break this check.
    EXPECT_EQ(core.call("window", "fly"),
              error(runtime::command_not_found_message("plugin:window|fly")));

    // These answers come without any of the backends the tests above plug in.
    EXPECT_EQ(core.call("app", "name"), ok("Demo"));
    EXPECT_EQ(core.call("app", "version"), ok("1.2.3"));
    EXPECT_EQ(core.call("app", "bundle_type"), ok(nullptr));
    EXPECT_EQ(core.call("app", "supports_multiple_windows"), ok(true));
}

}  // namespace
