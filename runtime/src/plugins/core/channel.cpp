// Channel support: the command through which a page fetches streamed reply data. Nothing in this
// runtime streams yet, so every fetch names an unknown channel.
#include <array>

#include "plugins/command_plugin.hpp"
#include "plugins/core/core_plugins.hpp"

namespace runtime::plugins {
namespace {

constexpr std::array<std::string_view, 1> kChannelCommands = {"fetch"};

class ChannelPlugin final : public CommandPlugin {
public:
    ChannelPlugin() : CommandPlugin("__channel__", kChannelCommands) {
        on("fetch", [](const Invocation& call) -> Result<nlohmann::json> {
            const auto* args = std::get_if<nlohmann::json>(&call.payload);
            const std::string id = args != nullptr && args->is_object() && args->contains("id")
                                       ? args->at("id").dump()
                                       : "?";
            return Error{"channel " + id + " not found"};
        });
    }
};

}  // namespace

std::unique_ptr<Plugin> channel_plugin() {
    return std::make_unique<ChannelPlugin>();
}

}  // namespace runtime::plugins
