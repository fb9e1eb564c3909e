/*
 * Assembles the application context in a fixed order: configuration, the caller's adjustment,
 * package details, then the generated tables. A failure in either parsing step is reported and
 * ends the work with an empty result.
 */
#include "context.hpp"

#include "config.hpp"
#include "generated.hpp"
#include "runtime/fatal.hpp"

namespace zemtora {

std::optional<runtime::AppContext> generate_context() {
    return generate_context(generated::asset_table(), nullptr);
}

std::optional<runtime::AppContext> generate_context(
    const runtime::AssetTable& assets, const std::function<void(runtime::ShellConfig&)>& adjust) {
    auto config = shell_config();
    if (!config) {
        runtime::report_fatal("unexpected error result: " + config.error().message);
        return std::nullopt;
    }
    // Runs before package_details so that a changed name or version reaches the package too; an
    // empty function is skipped.
    if (adjust)
        adjust(*config);
    auto package = package_details(*config);
    if (!package) {
        runtime::report_fatal("unexpected error result: " + package.error().message);
        return std::nullopt;
    }

    runtime::AppContext context;
    context.config = std::move(config).value();
    context.package = std::move(package).value();
    context.manifests = runtime::acl::builtin_manifests();
    context.resolved = &generated::resolved_table();
    // Only the address is kept, so the caller's table must outlive the context.
    context.assets = &assets;
    context.default_window_icon = generated::window_icon();
    return context;
}

}  // namespace zemtora
