/*
 * Turns the table of built-in plugins into manifest definitions, and looks up permissions and sets
 * in such a definition. Each command yields one permission that allows it and one that denies it,
 * to which the plugin's scope permissions are added before sorting. The default set refers to
 * permissions by identifier text alone, so both sides build that text with the same function.
 */
#include "acl/buildtime/builtin_manifests.hpp"

#include <algorithm>

#include "acl/plugin_commands.hpp"

namespace runtime::acl::buildtime {

// Only the command's underscores become hyphens; the replacement starts after the prefix, which is
// kept as given.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    out += command;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(prefix.size()), out.end(), '_', '-');
    return out;
}

// The pointer refers into this manifest's own list, so changing that list can invalidate it. Null
// when nothing has the identifier.
const PermissionDef* ManifestDef::permission(std::string_view identifier) const {
    const auto it =
        std::find_if(permissions.begin(), permissions.end(),
                     [&](const PermissionDef& p) { return p.identifier == identifier; });
    return it == permissions.end() ? nullptr : &*it;
}

// The default set is stored apart from the others and tried first, so it hides a listed set of the
// same identifier.
const PermissionSetDef* ManifestDef::set(std::string_view identifier) const {
    if (identifier == default_set.identifier)
        return &default_set;
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const PermissionSetDef& s) {
        return s.identifier == identifier;
    });
    return it == sets.end() ? nullptr : &*it;
}

namespace {

Strings to_strings(plugins::CommandNames names) {
    return {names.begin(), names.end()};
}

ManifestDef manifest_for(const plugins::BuiltinPlugin& plugin) {
    ManifestDef manifest;
    manifest.key = plugin.manifest_key;
    manifest.default_set.identifier = "default";

    for (const std::string_view command : plugin.commands) {
        // The initialisers go by position: allowed commands, then denied ones, then the scope.
        manifest.permissions.push_back(
            {permission_identifier("allow-", command), {std::string(command)}, {}, {}});
        manifest.permissions.push_back(
            {permission_identifier("deny-", command), {}, {std::string(command)}, {}});
    }
    // These permissions carry scope entries but no commands, so by themselves they neither allow
    // nor deny a command.
    for (const plugins::ScopePermission& scoped : plugin.scope_permissions) {
        manifest.permissions.push_back({std::string(scoped.identifier),
                                        {},
                                        {},
                                        {to_strings(scoped.allow), to_strings(scoped.deny)}});
    }
    // Sorting makes the order independent of how the plugin lists its commands; "allow-b" comes
    // before "deny-a".
    std::sort(
        manifest.permissions.begin(), manifest.permissions.end(),
        [](const PermissionDef& a, const PermissionDef& b) { return a.identifier < b.identifier; });

    for (const std::string_view command : plugin.default_commands) {
        manifest.default_set.members.push_back(permission_identifier("allow-", command));
    }
    // Extra members are taken as they stand, without a prefix or hyphens, so the table must hold
    // complete identifiers.
    for (const std::string_view member : plugin.default_extra_members) {
        manifest.default_set.members.emplace_back(member);
    }
    return manifest;
}

}  // namespace

std::vector<ManifestDef> builtin_manifest_defs() {
    std::vector<ManifestDef> manifests;
    // Nothing sorts the manifests here: their order by key rests on the order of the plugin table.
    for (const plugins::BuiltinPlugin& plugin : plugins::kBuiltinPlugins) {
        manifests.push_back(manifest_for(plugin));
    }
    return manifests;
}

}  // namespace runtime::acl::buildtime
