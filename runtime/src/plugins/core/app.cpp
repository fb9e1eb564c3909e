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

// Answers from values copied at initialization, and registers listeners in the event hub it shares
// through CoreState.
class AppPlugin final : public CommandPlugin {
public:
    explicit AppPlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("app", kAppCommands), state_(std::move(state)) {}

    // Registers every handler, so until it has run the app commands answer that they are not
    // available.
    Status initialize(const AppContext& context, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        const ShellConfig& config = context.config;
        // The shell config wins and the package fills the gaps. This `name_` is the plugin's own
        // member and hides the private one in CommandPlugin, so `name()` still returns "app".
        name_ = config.product_name.value_or(context.package.name);
        version_ = config.version.value_or(context.package.version.text());
        identifier_ = config.identifier;
        state_->events.attach(platform.webview_backend());

        // The handlers capture `this` and live in the base class's table, so they go when the
        // plugin does; a copied or moved plugin would carry handlers that point at the old object.
        on("name", [this](const Invocation&) -> Result<nlohmann::json> { return name_; });
        on("version", [this](const Invocation&) -> Result<nlohmann::json> { return version_; });
        on("identifier",
           [this](const Invocation&) -> Result<nlohmann::json> { return identifier_; });
        on("framework_version",
           [](const Invocation&) -> Result<nlohmann::json> { return kFrameworkVersion; });
        on("bundle_type", [](const Invocation&) -> Result<nlohmann::json> {
            // An empty view becomes JSON null, not an empty string.
            return kBundleType.empty() ? nlohmann::json() : nlohmann::json(kBundleType);
        });
        on("supports_multiple_windows",
           [](const Invocation&) -> Result<nlohmann::json> { return true; });

        // The captured reference stays valid because `state_` shares ownership of the hub.
        EventHub& events = state_->events;
        on("register_listener",
           [&events](const Invocation& call) { return listen_command(call, events, true); });
        // Passes the same app-level flag as register_listener. With false, the hub would look
        // among page listeners and report that no such listener exists.
        on("remove_listener", [&events](const Invocation& call) -> Result<nlohmann::json> {
            auto event = event_argument(call);
            auto id = u32_argument(call, "id");
            // Both arguments are dereferenced below, so this check has to come first.
            if (const Error* failed = first_error(event, id))
                return *failed;
            return null_or_error(events.unlisten(*event, *id, true));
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

std::unique_ptr<Plugin> app_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<AppPlugin>(std::move(state));
}

}  // namespace runtime::plugins
