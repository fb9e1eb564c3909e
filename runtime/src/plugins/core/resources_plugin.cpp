// The resources plugin: frees an id of the application's resource table.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"

namespace runtime::plugins {
namespace {

class ResourcesPlugin final : public CommandPlugin {
public:
    explicit ResourcesPlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("resources", kResourcesCommands), state_(std::move(state)) {
        on("close", [this](Invocation& call) {
            auto rid = u32_argument(call, "rid");
            if (!rid) return fail(call, rid.error());
            if (Status closed = state_->resources.close(*rid); !closed) return fail(call, closed.error());
            std::move(call.reply).resolve(nullptr);
        });
    }

private:
    std::shared_ptr<CoreState> state_;
};

}  // namespace

std::unique_ptr<Plugin> resources_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<ResourcesPlugin>(std::move(state));
}

}  // namespace runtime::plugins
