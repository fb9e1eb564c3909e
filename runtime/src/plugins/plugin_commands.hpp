// The command lists of the built-in plugins, in one place: every command each plugin defines
// (granted or not), the commands its default permission set allows and the permissions that carry
// only scope entries. The permission manifests are generated from these lists at build time
// (builtin_manifests.cpp), and the plugins route their commands by the same names.
#pragma once

#include <span>
#include <string_view>

namespace runtime::plugins {

using CommandNames = std::span<const std::string_view>;

// Commands are sorted by name. A `k<Plugin>DefaultCommands` list gives the commands that the
// plugin's default set allows, in member order; a plugin without one grants all its commands.

inline constexpr std::string_view kAppCommands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "framework_version",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "version",
};
inline constexpr std::string_view kAppDefaultCommands[] = {
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "framework_version", "version",
};

inline constexpr std::string_view kEventCommands[] = {
    "emit",
    "emit_to",
    "listen",
    "unlisten",
};

inline constexpr std::string_view kImageCommands[] = {
    "from_bytes", "from_path", "new", "rgba", "size",
};

inline constexpr std::string_view kMenuCommands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

inline constexpr std::string_view kPathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};

inline constexpr std::string_view kResourcesCommands[] = {
    "close",
};

inline constexpr std::string_view kTrayCommands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

inline constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
inline constexpr std::string_view kWebviewDefaultCommands[] = {
    "get_all_webviews",
    "internal_toggle_devtools",
    "webview_position",
    "webview_size",
};

inline constexpr std::string_view kWindowCommands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
inline constexpr std::string_view kWindowDefaultCommands[] = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title",
};

inline constexpr std::string_view kOpenerCommands[] = {
    "open_path",
    "open_url",
    "reveal_item_in_dir",
};
inline constexpr std::string_view kOpenerDefaultCommands[] = {
    "open_url",
    "reveal_item_in_dir",
};

// The opener's default address scope, as JSON text, in order.
inline constexpr std::string_view kOpenerDefaultUrls[] = {
    R"({"url":"mailto:*"})",
    R"({"url":"tel:*"})",
    R"({"url":"http://*"})",
    R"({"url":"https://*"})",
};

// A permission that allows and denies no command and only carries scope entries (JSON text).
struct ScopePermission {
    std::string_view identifier;
    CommandNames allow;
    CommandNames deny;
};

inline constexpr ScopePermission kOpenerScopePermissions[] = {
    {"allow-default-urls", kOpenerDefaultUrls, {}},
};

inline constexpr std::string_view kOpenerDefaultExtraMembers[] = {"allow-default-urls"};

// The `core` manifest defines nothing; its default set gathers the core plugins' default sets.
inline constexpr std::string_view kCoreDefaultMembers[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

struct BuiltinPlugin {
    std::string_view manifest_key;  // "core:window", "opener"; "core" for the gathering manifest
    CommandNames commands;          // every command the plugin defines
    CommandNames default_commands;  // the commands its default set allows, in member order
    CommandNames default_extra_members;  // further default-set members, after the `allow-` ones
    std::span<const ScopePermission> scope_permissions;
};

// Ordered by manifest key.
inline constexpr BuiltinPlugin kBuiltinPlugins[] = {
    {"core", {}, {}, kCoreDefaultMembers, {}},
    {"core:app", kAppCommands, kAppDefaultCommands, {}, {}},
    {"core:event", kEventCommands, kEventCommands, {}, {}},
    {"core:image", kImageCommands, kImageCommands, {}, {}},
    {"core:menu", kMenuCommands, kMenuCommands, {}, {}},
    {"core:path", kPathCommands, kPathCommands, {}, {}},
    {"core:resources", kResourcesCommands, kResourcesCommands, {}, {}},
    {"core:tray", kTrayCommands, kTrayCommands, {}, {}},
    {"core:webview", kWebviewCommands, kWebviewDefaultCommands, {}, {}},
    {"core:window", kWindowCommands, kWindowDefaultCommands, {}, {}},
    {"opener", kOpenerCommands, kOpenerDefaultCommands, kOpenerDefaultExtraMembers,
     kOpenerScopePermissions},
};

}  // namespace runtime::plugins
