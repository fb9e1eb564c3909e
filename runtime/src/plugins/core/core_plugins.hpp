// The core plugins, in the order the application registers them.
#pragma once

#include <memory>
#include <vector>

#include "runtime/plugin.hpp"

namespace runtime::plugins {

// path, event, window, webview, app, resources, image, menu, then channel support.
std::vector<std::unique_ptr<Plugin>> core_plugins();

std::unique_ptr<Plugin> app_plugin();
std::unique_ptr<Plugin> channel_plugin();

// The runtime's own version, reported to pages as the framework version.
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

}  // namespace runtime::plugins
