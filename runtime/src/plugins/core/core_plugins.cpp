/*
 * Builds the core plugins around one CoreState, passed by shared pointer to those that need it.
 * Each call makes a fresh state, so two lists do not share listeners or resources through it.
 */
#include "plugins/core/core_plugins.hpp"

#include "plugins/core/core_state.hpp"

namespace runtime::plugins {

std::vector<std::unique_ptr<Plugin>> core_plugins() {
    auto state = std::make_shared<CoreState>();
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(path_plugin());
    plugins.push_back(event_plugin(state));
    plugins.push_back(window_plugin());
    plugins.push_back(webview_plugin());
    plugins.push_back(app_plugin(state));
    plugins.push_back(resources_plugin(state));
    plugins.push_back(image_plugin(state));
    plugins.push_back(menu_plugin(state));
    plugins.push_back(channel_plugin());
    return plugins;
}

}  // namespace runtime::plugins
