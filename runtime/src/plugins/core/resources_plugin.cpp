// The resources plugin: frees an id of the application's resource table.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"

namespace runtime::plugins {
namespace {

// Shares the state with its other owners, so the table lives at least as long as this plugin and
// its handler.
class ResourcesPlugin final : public CommandPlugin {
public:
    explicit ResourcesPlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("resources", kResourcesCommands), state_(std::move(state)) {
        on("close", [this](const Invocation& call) {
            // A bad `rid` argument skips the lambda and leaves the table untouched. Otherwise the
            // status of `close` becomes the reply: null on success, or its error for an unknown
            // id.
            return u32_argument(call, "rid").and_then([this](ResourceId rid) {
                return null_or_error(state_->resources.close(rid));
            });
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
