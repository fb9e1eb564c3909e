// The app plugin: the application's facts as pages see them.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_plugins.hpp"
#include "runtime/context.hpp"

namespace runtime::plugins {
namespace {

class AppPlugin final : public CommandPlugin {
public:
    AppPlugin() : CommandPlugin("app", kAppCommands) {}

    Status initialize(const AppContext& context, Platform& /*platform*/, const nlohmann::json& /*settings*/) override {
        const ShellConfig& config = context.config;
        name_ = config.product_name.value_or(context.package.name);
        version_ = config.version.value_or(context.package.version.text());
        identifier_ = config.identifier;

        on("name", [this](Invocation& call) { std::move(call.reply).resolve(name_); });
        on("version", [this](Invocation& call) { std::move(call.reply).resolve(version_); });
        on("identifier", [this](Invocation& call) { std::move(call.reply).resolve(identifier_); });
        on("framework_version", [](Invocation& call) { std::move(call.reply).resolve(kFrameworkVersion); });
        on("supports_multiple_windows", [](Invocation& call) { std::move(call.reply).resolve(true); });
        return ok_status();
    }

private:
    std::string name_;
    std::string version_;
    std::string identifier_;
};

}  // namespace

std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace runtime::plugins
