/*
 * Starts the application and runs it to its end. Plugins are registered and initialized first,
 * then the access rules, dispatcher and bridge are built on top of them, and lastly the platform's
 * loop starts and creates the configured windows. The windows' callbacks refer to these objects by
 * reference, all of which are locals of the run function. A failure along the way ends the program
 * with a fatal error, and a normal end of the loop exits with code 0.
 */
#include <cstdlib>

#include "plugins/core/core_plugins.hpp"
#include "runtime/app.hpp"
#include "runtime/bridge.hpp"
#include "runtime/dispatcher.hpp"
#include "runtime/fatal.hpp"
#include "runtime/platform.hpp"

namespace runtime {
namespace {

// The application's own protocol; its origin is the local origin.
constexpr std::string_view kLocalProtocol = "app";

// The local scheme and host come from the platform, so addresses built by start_url and the rule
// that classifies pages agree.
acl::OriginRule origin_rule(const ShellConfig& config, const Platform& platform) {
    acl::OriginRule rule;
    rule.local_scheme = platform.local_scheme();
    rule.local_host = platform.local_host(kLocalProtocol);
    rule.protocols = {std::string(kLocalProtocol)};
    // A front-end setting that is an address (not a folder) is the application's base address.
    if (auto base = parse_url(config.build.frontend_dist); base && base->has_authority())
        rule.base = std::move(base);
    return rule;
}

// An application path is joined to the local origin with exactly one slash added if it lacks one:
// "index.html" becomes "<scheme>://<host>/index.html". Other kinds of address are used as written.
std::string start_url(const WindowAddress& address, const acl::OriginRule& origins) {
    if (address.kind() != WindowAddress::Kind::AppPath)
        return address.text();
    const std::string& path = address.text();
    std::string url = origins.local_scheme + "://" + origins.local_host;
    if (!path.starts_with('/'))
        url += '/';
    return url + path;
}

}  // namespace

// Consumes the builder: its plugins and handler are moved out, hence the rvalue qualifier.
void Builder::run(AppContext context) && {
    // Comes first so that an exception nobody catches during startup is already reported by the
    // handler.
    install_fatal_handler();
    const ShellConfig& config = context.config;

    auto created = create_platform(context);
    if (!created)
        fatal("error while running application: " + created.error().message);
    Platform& platform = **created;

    // Core plugins first, in their fixed order, then the builder's own, in the order added.
    PluginRegistry registry;
    for (auto& plugin : plugins::core_plugins())
        registry.add(std::move(plugin));
    for (auto& plugin : plugins_)
        registry.add(std::move(plugin));
    // Initialization follows registration order, so core plugins are ready before the builder's
    // own. A plugin without a configuration entry receives a null JSON value.
    for (const auto& plugin : registry.all()) {
        const auto settings = config.plugins.find(std::string(plugin->name()));
        const Status status = plugin->initialize(
            context, platform,
            settings != config.plugins.end() ? settings->second : nlohmann::json());
        if (!status)
            fatal("error while running application: " + status.error().message);
    }

    // Gathered after every plugin has been initialized. These are views, so the script text must
    // stay alive as long as windows are created from it.
    std::vector<std::string_view> page_scripts;
    for (const auto& plugin : registry.all()) {
        for (const auto script : plugin->page_scripts())
            page_scripts.push_back(script);
    }

    const acl::Authority authority(context.manifests, *context.resolved);
    const acl::OriginRule origins = origin_rule(config, platform);
    const Dispatcher dispatcher(authority, origins, registry, std::move(handler_));
    const Bridge bridge(dispatcher);

    platform.run([&] {
        for (const WindowEntry& entry : config.app.windows) {
            // Entries not marked for creation are skipped at startup.
            if (!entry.create)
                continue;
            WebviewSetup setup;
            setup.label = entry.label;
            setup.start_url = start_url(entry.url, origins);
            setup.data_directory =
                entry.data_directory ? entry.data_directory : platform.folder(Folder::AppLocalData);
            // Incognito overrides even a data directory set explicitly in the entry, so this must
            // follow the assignment above.
            if (entry.incognito)
                setup.data_directory.reset();
            setup.browser_args = entry.additional_browser_args;
            setup.page_scripts = page_scripts;
            setup.local_scheme = origins.local_scheme;
            setup.local_host = origins.local_host;
            setup.on_message = [&bridge](std::string_view text, Sender sender,
                                         Bridge::Answer answer) {
                bridge.receive(text, std::move(sender), std::move(answer));
            };
            // Plugins are asked in registration order, each with the scope held under its own
            // name, and the first to accept the address ends the search. False means that none
            // took it.
            setup.open_outside = [&registry, &authority](std::string_view url) {
                for (const auto& plugin : registry.all()) {
                    if (plugin->open_outside(
                            url, authority.scope_for(plugin->name(), acl::KeptEntries{})))
                        return true;
                }
                return false;
            };
            setup.on_asset = [&context](std::string_view path) {
                return serve_asset(*context.assets, path, context.config.app.security);
            };
            const Status status =
                platform.create_window(entry, context.default_window_icon, std::move(setup));
            if (!status)
                fatal("Failed to setup app: " + status.error().message);
        }
    });
    // Exits without unwinding this function, so the registry, bridge and other locals that
    // callbacks refer to are not destroyed.
    std::exit(0);
}

}  // namespace runtime
