/*
 * Writes a parsed window entry back out as one flat JSON object, so a test can compare what
 * parsing kept with what the configuration said. The exported function fills the object field by
 * field, and the file-local helpers above it handle the values that are not a plain copy:
 * optionals, variants, enums and colours. Unset values become null instead of dropping their key,
 * so a test can tell "not set" from false or zero. Nothing is shared between calls.
 */
#include "window_entry_json.hpp"

namespace runtime {
namespace {

using nlohmann::json;

// Both branches are spelled as json because the conditional needs one common type. T must be
// something the JSON library can convert; an enum without a mapping of its own would come out as
// its number, not its name.
template <class T>
json optional(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

json address(const WindowAddress& url) {
    switch (url.kind()) {
        case WindowAddress::Kind::External:
            return {{"external", url.text()}};
        case WindowAddress::Kind::AppPath:
            return {{"app", url.text()}};
        case WindowAddress::Kind::CustomProtocol:
            return {{"protocol", url.text()}};
    }
    // Reached only by a value outside the listed kinds. With no default case in the switch, a
    // compiler that checks enum switches can point out a newly added kind.
    return nullptr;
}

// Three shapes come out: null when unset, a bare true or false, or an object for margins, such as
// {"width": 20, "height": 10}. An explicit false therefore stays distinct from null.
json overflow(const std::optional<PreventOverflow>& value) {
    if (!value)
        return nullptr;
    if (const auto* flag = std::get_if<bool>(&*value))
        return *flag;
    const auto& margin = std::get<Margin>(*value);
    return {{"width", margin.width}, {"height", margin.height}};
}

json theme(const std::optional<Theme>& value) {
    if (!value)
        return nullptr;
    // Anything but Dark is written as "light", so a further theme would need its own case here.
    return *value == Theme::Dark ? "dark" : "light";
}

json color(const std::optional<Color>& value) {
    if (!value)
        return nullptr;
    // The order is fixed and alpha is part of it: 255, 0, 0 with alpha 128 gives [255, 0, 0, 128].
    return json::array({value->r, value->g, value->b, value->a});
}

json title_bar(TitleBarStyle style) {
    switch (style) {
        case TitleBarStyle::Visible:
            return "visible";
        case TitleBarStyle::Transparent:
            return "transparent";
        case TitleBarStyle::Overlay:
            return "overlay";
    }
    return nullptr;
}

}  // namespace

json to_json(const WindowEntry& e) {
    // The library's default object keeps its keys sorted, so the order of the assignments below
    // affects neither output nor comparison.
    json out = json::object();
    // Identity and content.
    out["label"] = e.label;
    out["create"] = e.create;
    out["url"] = address(e.url);
    out["title"] = e.title;
    out["userAgent"] = optional(e.user_agent);
    // Geometry.
    out["width"] = e.width;
    out["height"] = e.height;
    out["minWidth"] = optional(e.min_width);
    out["minHeight"] = optional(e.min_height);
    out["maxWidth"] = optional(e.max_width);
    out["maxHeight"] = optional(e.max_height);
    out["x"] = optional(e.x);
    out["y"] = optional(e.y);
    out["center"] = e.center;
    out["preventOverflow"] = overflow(e.prevent_overflow);
    // Window behaviour.
    out["resizable"] = e.resizable;
    out["maximizable"] = e.maximizable;
    out["minimizable"] = e.minimizable;
    out["closable"] = e.closable;
    out["fullscreen"] = e.fullscreen;
    out["maximized"] = e.maximized;
    out["visible"] = e.visible;
    out["focus"] = e.focus;
    out["focusable"] = e.focusable;
    out["decorations"] = e.decorations;
    out["transparent"] = e.transparent;
    out["shadow"] = e.shadow;
    out["alwaysOnTop"] = e.always_on_top;
    out["alwaysOnBottom"] = e.always_on_bottom;
    out["visibleOnAllWorkspaces"] = e.visible_on_all_workspaces;
    out["contentProtected"] = e.content_protected;
    out["skipTaskbar"] = e.skip_taskbar;
    out["windowClassname"] = optional(e.window_classname);
    out["theme"] = theme(e.theme);
    out["backgroundColor"] = color(e.background_color);
    out["windowEffects"] = optional(e.window_effects);
    out["parent"] = optional(e.parent);
    // Web view.
    out["dragDropEnabled"] = e.drag_drop_enabled;
    out["zoomHotkeysEnabled"] = e.zoom_hotkeys_enabled;
    out["browserExtensionsEnabled"] = e.browser_extensions_enabled;
    out["javascriptDisabled"] = e.javascript_disabled;
    out["incognito"] = e.incognito;
    out["dataDirectory"] = optional(e.data_directory);
    out["useHttpsScheme"] = e.use_https_scheme;
    // Optional, unlike the plain flags around it, so an unset value stays null.
    out["devtools"] = optional(e.devtools);
    out["backgroundThrottling"] = optional(e.background_throttling);
    out["proxyUrl"] = optional(e.proxy_url);
    out["additionalBrowserArgs"] = optional(e.additional_browser_args);
    out["generalAutofillEnabled"] = e.general_autofill_enabled;
    out["scrollBarStyle"] =
        e.scroll_bar_style == ScrollBarStyle::Default ? "default" : "fluentOverlay";
    // Other operating systems.
    out["titleBarStyle"] = title_bar(e.title_bar_style);
    // The nested braces form an object because each inner pair starts with a string; the other
    // branch must be json too for the conditional to compile.
    out["trafficLightPosition"] =
        e.traffic_light_position
            ? json{{"x", e.traffic_light_position->x}, {"y", e.traffic_light_position->y}}
            : json(nullptr);
    out["hiddenTitle"] = e.hidden_title;
    out["acceptFirstMouse"] = e.accept_first_mouse;
    out["tabbingIdentifier"] = optional(e.tabbing_identifier);
    out["allowLinkPreview"] = e.allow_link_preview;
    out["disableInputAccessoryView"] = e.disable_input_accessory_view;
    out["dataStoreIdentifier"] = optional(e.data_store_identifier);
    out["activityName"] = optional(e.activity_name);
    out["createdByActivityName"] = optional(e.created_by_activity_name);
    out["requestedBySceneIdentifier"] = optional(e.requested_by_scene_identifier);
    return out;
}

}  // namespace runtime
