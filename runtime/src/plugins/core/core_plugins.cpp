#include "plugins/core/core_plugins.hpp"

#include "plugins/command_plugin.hpp"

namespace runtime::plugins {

std::vector<std::unique_ptr<Plugin>> core_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<CommandPlugin>("path", kPathCommands));
    plugins.push_back(std::make_unique<CommandPlugin>("event", kEventCommands));
    plugins.push_back(std::make_unique<CommandPlugin>("window", kWindowCommands));
    plugins.push_back(std::make_unique<CommandPlugin>("webview", kWebviewCommands));
    plugins.push_back(app_plugin());
    plugins.push_back(std::make_unique<CommandPlugin>("resources", kResourcesCommands));
    plugins.push_back(std::make_unique<CommandPlugin>("image", kImageCommands));
    plugins.push_back(std::make_unique<CommandPlugin>("menu", kMenuCommands));
    plugins.push_back(channel_plugin());
    return plugins;
}

}  // namespace runtime::plugins
