// The configuration record: every setting of an application built on this runtime.
// Member initialisers carry the runtime's defaults; an application states only what it changes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/semver.hpp"
#include "runtime/url.hpp"

namespace runtime {

// Where a window's web view goes: an outside address, a path inside the embedded assets,
// or an address on one of the application's own protocols.
class WindowAddress {
public:
    enum class Kind { External, AppPath, CustomProtocol };

    // A parsed address with scheme http or https is external, any other parsed address is a
    // protocol address, and text that does not parse as an address is an asset path.
    static WindowAddress classify(std::string_view text);
    // Like classify, but fails for text that must be an outside address and does not parse.
    static Result<WindowAddress> external(std::string_view text);
    static WindowAddress app_path(std::string path) {
        return WindowAddress(Kind::AppPath, std::move(path), {});
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] const std::optional<Url>& url() const { return url_; }

private:
    WindowAddress(Kind kind, std::string text, std::optional<Url> url)
        : kind_(kind), text_(std::move(text)), url_(std::move(url)) {}
    Kind kind_;
    std::string text_;
    std::optional<Url> url_;
};

enum class Theme { Light, Dark };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct Margin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Keep the window inside the monitor's work area: a plain flag, or a margin to keep free.
using PreventOverflow = std::variant<bool, Margin>;

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Position {
    double x = 0;
    double y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// One window the application declares.
struct WindowEntry {
    // Identity and content.
    std::string label = "main";
    bool create = true;
    WindowAddress url = WindowAddress::app_path("index.html");
    std::string title = "App";
    std::optional<std::string> user_agent;

    // Geometry, in logical pixels.
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    std::optional<PreventOverflow> prevent_overflow;

    // Window behaviour.
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    std::optional<Color> background_color;
    std::optional<nlohmann::json> window_effects;
    std::optional<std::string> parent;

    // Web view.
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool javascript_disabled = false;
    bool incognito = false;
    std::optional<std::string> data_directory;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<bool> background_throttling;
    std::optional<std::string> proxy_url;
    std::optional<std::string> additional_browser_args;
    bool general_autofill_enabled = true;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

    // Accepted, not applied here: keys that serve other operating systems. Each must keep its
    // default; a context whose windows change one is refused when it is built (not_applied_keys).
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<Position> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
};

enum class Pattern { Brownfield, Isolation };

struct SecurityConfig {
    std::optional<std::string> csp;
};

struct AppConfig {
    std::vector<WindowEntry> windows;
    SecurityConfig security;
};

struct BuildConfig {
    std::string frontend_dist = "../dist";  // a directory, or an address when it parses as one
};

struct TrayIconConfig {
    std::string id;
    std::string icon_path;
    std::optional<std::string> tooltip;
    friend bool operator==(const TrayIconConfig&, const TrayIconConfig&) = default;
};

// Accepted, not applied here: settings of the configuration record that this runtime keeps only to
// mirror it. Each must keep its default: a context that changes one is refused when it is built
// (not_applied_keys) instead of the setting being silently ignored.
struct NotAppliedConfig {
    // Security section.
    std::optional<std::string>
        dev_csp;  // a development policy (this runtime has no development mode)
    bool freeze_prototype = false;
    bool file_protocol = false;  // serve local files to pages
    Pattern pattern = Pattern::Brownfield;
    std::vector<std::string>
        capabilities;  // the capability list is chosen when the program is built
    std::map<std::string, std::string> headers;
    // Application section.
    std::optional<TrayIconConfig> tray_icon;
    bool with_global_script_interface = false;
    bool private_platform_api = false;
    // Build section.
    std::optional<std::string> dev_url;
    std::vector<std::string> features;
    // Packaging section, beyond the icons and the engine's install mode.
    std::optional<std::string> publisher;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    std::optional<std::string> license;
    std::optional<std::string> homepage;
};

enum class WebviewInstallMode {
    Downloader,
    EmbedBootstrapper,
    OfflineInstaller,
    FixedRuntime,
    Skip
};

struct BundleConfig {
    std::vector<std::string> icons;
    WebviewInstallMode webview_install_mode = WebviewInstallMode::Downloader;
    std::optional<std::string> fixed_runtime_path;  // only for FixedRuntime
};

struct ShellConfig {
    // Identity.
    std::optional<std::string> product_name;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> version;
    std::string identifier;

    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, nlohmann::json> plugins;  // per-plugin settings by plugin name
    NotAppliedConfig not_applied;
};

// The accepted-but-not-applied settings that differ from their defaults, by member name
// ("tray_icon", "windows[\"main\"].hidden_title"); empty when there are none.
std::vector<std::string> not_applied_keys(const ShellConfig& config);

struct PackageDetails {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

}  // namespace runtime
