/*
 * Lists the configuration keys whose values differ from those of a default-constructed config.
 * Top-level settings are checked first and reported under their bare names; the settings of each
 * window follow, under a prefix that carries the window's label. One collector gathers both, so
 * the result keeps the order of the checks, and the prefix in force at a check decides how its key
 * is spelled.
 */
#include <nlohmann/json.hpp>

#include "runtime/config.hpp"

namespace runtime {
namespace {

// Appends `name` when the setting differs from a default-constructed one.
class Changes {
public:
    // Compares values, not presence: a setting written out with its default value is not reported.
    // Both arguments must deduce to the same T, which needs an operator==.
    template <class T>
    void check(const char* name, const T& value, const T& default_value) {
        if (!(value == default_value))
            keys_.push_back(prefix_ + name);
    }
    // Holds for the checks that follow until it is replaced; it starts empty, which leaves the
    // top-level keys bare.
    void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }
    std::vector<std::string> take() && { return std::move(keys_); }

private:
    std::string prefix_;
    std::vector<std::string> keys_;
};

}  // namespace

std::vector<std::string> not_applied_keys(const ShellConfig& config) {
    Changes changes;
    const NotAppliedConfig& c = config.not_applied;
    // The expected values come from the struct itself, so a default changed there needs no edit
    // here. A new field does need its own check line to be reported.
    const NotAppliedConfig d;
    changes.check("dev_csp", c.dev_csp, d.dev_csp);
    changes.check("freeze_prototype", c.freeze_prototype, d.freeze_prototype);
    changes.check("file_protocol", c.file_protocol, d.file_protocol);
    changes.check("pattern", c.pattern, d.pattern);
    changes.check("capabilities", c.capabilities, d.capabilities);
    changes.check("headers", c.headers, d.headers);
    changes.check("tray_icon", c.tray_icon, d.tray_icon);
    changes.check("with_global_script_interface", c.with_global_script_interface,
                  d.with_global_script_interface);
    changes.check("private_platform_api", c.private_platform_api, d.private_platform_api);
    changes.check("dev_url", c.dev_url, d.dev_url);
    changes.check("features", c.features, d.features);
    changes.check("publisher", c.publisher, d.publisher);
    changes.check("category", c.category, d.category);
    changes.check("short_description", c.short_description, d.short_description);
    changes.check("long_description", c.long_description, d.long_description);
    changes.check("license", c.license, d.license);
    changes.check("homepage", c.homepage, d.homepage);

    const WindowEntry w;
    for (const WindowEntry& e : config.app.windows) {
        // dump() quotes and escapes the label, so a window labelled main gives
        // windows["main"].hidden_title, and a quote or bracket inside a label cannot be mistaken
        // for the end of it.
        changes.set_prefix("windows[" + nlohmann::json(e.label).dump() + "].");
        changes.check("title_bar_style", e.title_bar_style, w.title_bar_style);
        changes.check("traffic_light_position", e.traffic_light_position, w.traffic_light_position);
        changes.check("hidden_title", e.hidden_title, w.hidden_title);
        changes.check("accept_first_mouse", e.accept_first_mouse, w.accept_first_mouse);
        changes.check("tabbing_identifier", e.tabbing_identifier, w.tabbing_identifier);
        changes.check("allow_link_preview", e.allow_link_preview, w.allow_link_preview);
        changes.check("disable_input_accessory_view", e.disable_input_accessory_view,
                      w.disable_input_accessory_view);
        changes.check("data_store_identifier", e.data_store_identifier, w.data_store_identifier);
        changes.check("activity_name", e.activity_name, w.activity_name);
        changes.check("created_by_activity_name", e.created_by_activity_name,
                      w.created_by_activity_name);
        changes.check("requested_by_scene_identifier", e.requested_by_scene_identifier,
                      w.requested_by_scene_identifier);
    }
    // take() can be called only on an rvalue, because it moves the list out of the collector.
    return std::move(changes).take();
}

}  // namespace runtime
