// The core plugins, in the order the application registers them.
#pragma once

#include <memory>
#include <vector>

#include "runtime/plugin.hpp"

namespace runtime::plugins {

struct CoreState;

// path, event, window, webview, app, resources, image, menu, then channel support. They share
// one resource table and one set of events.
std::vector<std::unique_ptr<Plugin>> core_plugins();

std::unique_ptr<Plugin> path_plugin();
std::unique_ptr<Plugin> event_plugin(std::shared_ptr<CoreState> state);
std::unique_ptr<Plugin> window_plugin();
std::unique_ptr<Plugin> webview_plugin();
std::unique_ptr<Plugin> app_plugin(std::shared_ptr<CoreState> state);
std::unique_ptr<Plugin> resources_plugin(std::shared_ptr<CoreState> state);
std::unique_ptr<Plugin> image_plugin(std::shared_ptr<CoreState> state);
std::unique_ptr<Plugin> menu_plugin(std::shared_ptr<CoreState> state);
std::unique_ptr<Plugin> channel_plugin();

// The runtime's own version, reported to pages as the framework version.
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

}  // namespace runtime::plugins
