// The app plugin: the application's facts as pages see them, and application-level listeners.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"
#include "plugins/core/event_commands.hpp"
#include "runtime/context.hpp"

namespace runtime::plugins {
namespace {

// The package format this build was made for ("deb", "rpm", "appimage", ...), set by the build
// (ZEMTORA_BUNDLE_TYPE); empty when the build names none, and pages then get null.
#ifndef ZEMTORA_BUNDLE_TYPE
#define ZEMTORA_BUNDLE_TYPE ""
#endif
constexpr std::string_view kBundleType = ZEMTORA_BUNDLE_TYPE;

class AppPlugin final : public CommandPlugin {
public:
    explicit AppPlugin(std::shared_ptr<CoreState> state) : CommandPlugin("app", kAppCommands), state_(std::move(state)) {}

    Status initialize(const AppContext& context, Platform& platform, const nlohmann::json& /*settings*/) override {
        const ShellConfig& config = context.config;
        name_ = config.product_name.value_or(context.package.name);
        version_ = config.version.value_or(context.package.version.text());
        identifier_ = config.identifier;
        state_->events.attach(platform.webview_backend());

        on("name", [this](Invocation& call) { std::move(call.reply).resolve(name_); });
        on("version", [this](Invocation& call) { std::move(call.reply).resolve(version_); });
        on("identifier", [this](Invocation& call) { std::move(call.reply).resolve(identifier_); });
        on("framework_version", [](Invocation& call) { std::move(call.reply).resolve(kFrameworkVersion); });
        on("bundle_type", [](Invocation& call) {
            std::move(call.reply).resolve(kBundleType.empty() ? nlohmann::json() : nlohmann::json(kBundleType));
        });
        on("supports_multiple_windows", [](Invocation& call) { std::move(call.reply).resolve(true); });

        EventHub& events = state_->events;
        on("register_listener", [&events](Invocation& call) { listen_command(call, events, true); });
        on("remove_listener", [&events](Invocation& call) {
            auto event = event_argument(call);
            if (!event) return fail(call, event.error());
            auto id = u32_argument(call, "id");
            if (!id) return fail(call, id.error());
            auto removed = events.unlisten(*event, *id, true);
            if (!removed) return fail(call, removed.error());
            std::move(call.reply).resolve(nullptr);
        });
        return ok_status();
    }

private:
    std::shared_ptr<CoreState> state_;
    std::string name_;
    std::string version_;
    std::string identifier_;
};

}  // namespace

std::unique_ptr<Plugin> app_plugin(std::shared_ptr<CoreState> state) { return std::make_unique<AppPlugin>(std::move(state)); }

}  // namespace runtime::plugins
