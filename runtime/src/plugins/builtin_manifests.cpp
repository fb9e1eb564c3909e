/*
 * Turns the table of built-in plugins into manifest definitions. Each command yields an allow and
 * a deny permission, scope permissions are added beside them, and the default set refers to
 * permissions by identifier. Both the definitions and the default set build command identifiers
 * with the same function, so the names agree.
 */
#include "plugins/builtin_manifests.hpp"

#include <algorithm>

#include "plugins/plugin_commands.hpp"

namespace runtime::plugins {

using acl::buildtime::ManifestDef;
using acl::buildtime::PermissionDef;
using acl::buildtime::Strings;

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    out += command;
    // Starts after the prefix, so just the command part changes: "allow-" and "set_title" give
    // "allow-set-title". The permission's command list keeps the underscore form.
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(prefix.size()), out.end(), '_', '-');
    return out;
}

namespace {

Strings to_strings(CommandNames names) {
    return {names.begin(), names.end()};
}

ManifestDef manifest_for(const BuiltinPlugin& plugin) {
    ManifestDef manifest;
    manifest.key = plugin.manifest_key;
    manifest.default_set.identifier = "default";

    for (const std::string_view command : plugin.commands) {
        manifest.permissions.push_back(
            {permission_identifier("allow-", command), {std::string(command)}, {}, {}});
        manifest.permissions.push_back(
            {permission_identifier("deny-", command), {}, {std::string(command)}, {}});
    }
    // The two empty lists are the allowed and denied commands: these permissions carry scope
    // entries alone.
    for (const ScopePermission& scoped : plugin.scope_permissions) {
        manifest.permissions.push_back({std::string(scoped.identifier),
                                        {},
                                        {},
                                        {to_strings(scoped.allow), to_strings(scoped.deny)}});
    }
    // Orders the permissions by identifier, whatever order the table has. Equal identifiers would
    // have no guaranteed order, since std::sort is not stable.
    std::sort(
        manifest.permissions.begin(), manifest.permissions.end(),
        [](const PermissionDef& a, const PermissionDef& b) { return a.identifier < b.identifier; });

    for (const std::string_view command : plugin.default_commands) {
        manifest.default_set.members.push_back(permission_identifier("allow-", command));
    }
    // These names are taken as written, without a prefix or dash conversion, and follow the
    // command entries. The default set keeps the table's order.
    for (const std::string_view member : plugin.default_extra_members) {
        manifest.default_set.members.emplace_back(member);
    }
    return manifest;
}

}  // namespace

std::vector<ManifestDef> builtin_manifest_defs() {
    std::vector<ManifestDef> manifests;
    for (const BuiltinPlugin& plugin : kBuiltinPlugins) {
        manifests.push_back(manifest_for(plugin));
    }
    return manifests;
}

}  // namespace runtime::plugins
