// The window plugin: what a page may learn about the application's windows, and the maximize
// toggle that a drag region's double click sends. A command names its window by the `label`
// argument, or means the caller's own window.
#include <algorithm>

#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/geometry_json.hpp"
#include "plugins/core/target_label.hpp"
#include "runtime/context.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {
namespace {

using Json = nlohmann::json;

// Most commands are built from two helpers: `state_query` reads a field from the backend's live
// window state, and `entry_query` reads one from the configuration. The remaining handlers talk to
// the backend directly. All of them need `initialize` to have set the pointers first.
class WindowPlugin final : public CommandPlugin {
public:
    WindowPlugin() : CommandPlugin("window", kWindowCommands) {
        // The `-> Json` return type converts the field inside the lambda, which leaves the shared
        // handler with a Json value whatever the field's type is.
        state_query("title", [](const WindowState& s) -> Json { return s.title; });
        state_query("inner_position",
                    [](const WindowState& s) { return position_json(s.inner.position); });
        state_query("outer_position",
                    [](const WindowState& s) { return position_json(s.outer.position); });
        state_query("inner_size", [](const WindowState& s) { return size_json(s.inner.size); });
        state_query("outer_size", [](const WindowState& s) { return size_json(s.outer.size); });
        state_query("scale_factor", [](const WindowState& s) -> Json { return s.scale_factor; });
        state_query("theme", [](const WindowState& s) -> Json { return theme_name(s.theme); });
        state_query("is_focused", [](const WindowState& s) -> Json { return s.focused; });
        state_query("is_visible", [](const WindowState& s) -> Json { return s.visible; });
        state_query("is_enabled", [](const WindowState& s) -> Json { return s.enabled; });
        state_query("is_minimized", [](const WindowState& s) -> Json { return s.minimized; });
        state_query("is_maximized", [](const WindowState& s) -> Json { return s.maximized; });
        state_query("is_fullscreen", [](const WindowState& s) -> Json { return s.fullscreen; });
        state_query("is_decorated", [](const WindowState& s) -> Json { return s.decorated; });
        state_query("is_resizable", [](const WindowState& s) -> Json { return s.resizable; });
        state_query("is_maximizable", [](const WindowState& s) -> Json { return s.maximizable; });
        state_query("is_minimizable", [](const WindowState& s) -> Json { return s.minimizable; });
        state_query("is_closable", [](const WindowState& s) -> Json { return s.closable; });
        state_query("is_always_on_top",
                    [](const WindowState& s) -> Json { return s.always_on_top; });

        // Settings of other systems' windows: the window entry's value, which is unset here.
        entry_query("activity_name", [](const WindowEntry& e) { return e.activity_name; });
        // Answers null when the window has no configuration entry or the entry leaves the value
        // unset.
        entry_query("scene_identifier",
                    [](const WindowEntry& e) { return e.requested_by_scene_identifier; });

        // Replies with the labels alone; a page asks for further details with one of the queries
        // above.
        on("get_all_windows",
           [this](const Invocation&) -> Result<Json> { return backend_->window_labels(); });
        on("available_monitors", [this](const Invocation&) -> Result<Json> {
            auto monitors = backend_->monitors();
            if (!monitors)
                return monitors.error();
            // An explicit array keeps the reply [] when the backend lists no monitors.
            Json list = Json::array();
            for (const auto& monitor : *monitors)
                list.push_back(monitor_json(monitor));
            return list;
        });
        on("primary_monitor", [this](const Invocation&) -> Result<Json> {
            auto monitor = backend_->primary_monitor();
            if (!monitor)
                return monitor.error();
            return monitor_json(*monitor);
        });
        on("current_monitor", [this](const Invocation& call) -> Result<Json> {
            // The label must resolve before the backend is asked, so an unknown window gives the
            // "not found" error and not a monitor.
            auto monitor = window_of(call).and_then(
                [this](const std::string& label) { return backend_->current_monitor(label); });
            if (!monitor)
                return monitor.error();
            return monitor_json(*monitor);
        });
        on("monitor_from_point", [this](const Invocation& call) -> Result<Json> {
            auto x = f64_argument(call, "x");
            auto y = f64_argument(call, "y");
            // Both coordinates are read before either is checked. This test must stay ahead of
            // `*x` and `*y` below, which are valid only when both reads succeeded.
            if (const Error* failed = first_error(x, y))
                return *failed;
            auto monitors = backend_->monitors();
            if (!monitors)
                return monitors.error();
            // The choice is made here from the full monitor list; the backend is not asked about
            // the point.
            return monitor_json(monitor_at(*monitors, *x, *y));
        });
        on("cursor_position", [this](const Invocation&) -> Result<Json> {
            auto position = backend_->cursor_position();
            if (!position)
                return position.error();
            return position_json(*position);
        });
        // Resolves the window, reads its state, then requests the opposite of the current
        // maximized flag. A maximized window is sent false and is restored; any other is sent
        // true. A window that is not resizable or not maximizable is left alone and the page gets
        // null, the same reply as for a successful toggle.
        on("internal_toggle_maximize", [this](const Invocation& call) -> Result<Json> {
            auto label = window_of(call);
            if (!label)
                return label.error();
            // One snapshot serves both the permission test and the negation below, so they agree
            // with each other.
            auto state = backend_->window_state(*label);
            if (!state)
                return state.error();
            // Only a window the user may resize and maximize follows the toggle.
            if (!state->resizable || !state->maximizable)
                return Json();
            return null_or_error(backend_->set_maximized(*label, !state->maximized));
        });
    }

    Status initialize(const AppContext& context, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        // Both pointers are borrowed. The platform and the context's configuration must stay alive
        // and in place for as long as commands can arrive.
        backend_ = &platform.window_backend();
        config_ = &context.config;
        return ok_status();
    }

private:
    // The window the call names, if it exists.
    Result<std::string> window_of(const Invocation& call) const {
        return target_window(call, "label", *backend_);
    }

    // Registers a handler that resolves the window, fetches a fresh state on each call and passes
    // it to `pick`. An error from either step is returned and `pick` is not run.
    template <class Pick>
    void state_query(std::string_view command, Pick pick) {
        // `pick` is captured by value because the handler outlives this call, while the parameter
        // does not.
        on(command, [this, pick](const Invocation& call) -> Result<Json> {
            auto state = window_of(call).and_then(
                [this](const std::string& label) { return backend_->window_state(label); });
            if (!state)
                return state.error();
            return pick(*state);
        });
    }

    // Like `state_query`, but the value comes from the window's entry in the configuration,
    // matched by label. `pick` must return an optional string.
    template <class Pick>
    void entry_query(std::string_view command, Pick pick) {
        on(command, [this, pick](const Invocation& call) -> Result<Json> {
            // The window must exist in the backend even though the answer comes from the
            // configuration. An entry whose window is not open therefore gives "not found", not
            // its configured value.
            auto label = window_of(call);
            if (!label)
                return label.error();
            const auto& windows = config_->app.windows;
            const auto entry =
                std::find_if(windows.begin(), windows.end(),
                             [&](const WindowEntry& w) { return w.label == *label; });
            // A window without an entry, such as one whose label the configuration does not list,
            // is treated like an entry with an unset value. Testing against `end()` first keeps
            // `pick` from reading past the list.
            const std::optional<std::string> value =
                entry != windows.end() ? pick(*entry) : std::nullopt;
            // Only an unset value becomes null; a value set to an empty string is sent as "".
            return value ? Json(*value) : Json();
        });
    }

    // Null until `initialize`; the handlers use both pointers without testing them.
    WindowBackend* backend_ = nullptr;
    const ShellConfig* config_ = nullptr;
};

}  // namespace

// The plugin comes back with its commands registered but still needs `initialize` before one can
// run.
std::unique_ptr<Plugin> window_plugin() {
    return std::make_unique<WindowPlugin>();
}

}  // namespace runtime::plugins
