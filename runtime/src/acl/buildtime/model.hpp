// Owning forms of the access-control data, used while the program is built: the manifests that
// the generator writes out, the capabilities it reads and the table it resolves from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/acl.hpp"

namespace runtime::acl::buildtime {

using Strings = std::vector<std::string>;

// The name a plugin's commands are sent under ("plugin:<name>|..."): the manifest key without a
// leading "core:".
constexpr std::string_view plugin_name(std::string_view manifest_key) {
    constexpr std::string_view core_prefix = "core:";
    return manifest_key.starts_with(core_prefix) ? manifest_key.substr(core_prefix.size())
                                                 : manifest_key;
}

struct ScopeDef {
    Strings allow;  // JSON text
    Strings deny;

    [[nodiscard]] bool empty() const { return allow.empty() && deny.empty(); }
    friend bool operator==(const ScopeDef&, const ScopeDef&) = default;
    friend auto operator<=>(const ScopeDef&, const ScopeDef&) = default;
};

struct PermissionDef {
    std::string identifier;
    Strings commands_allow;
    Strings commands_deny;
    ScopeDef scope;
};

struct PermissionSetDef {
    std::string identifier;
    std::string description;
    Strings members;  // identifiers, local ("allow-title") or qualified ("core:path:default")
};

struct ManifestDef {
    std::string key;
    PermissionSetDef default_set;
    std::vector<PermissionDef> permissions;  // ordered by identifier
    std::vector<PermissionSetDef> sets;

    [[nodiscard]] const PermissionDef* permission(std::string_view identifier) const;
    [[nodiscard]] const PermissionSetDef* set(std::string_view identifier) const;
};

// One permission reference of a capability, with the scope entries it adds to the commands it
// reaches (the object form `{"identifier": ..., "allow": [...], "deny": [...]}`).
struct CapabilityPermission {
    std::string identifier;
    ScopeDef scope;
};

struct Capability {
    std::string source;  // where it was read from, for messages
    std::string identifier;
    std::string description;
    bool local = true;
    Strings remote_urls;  // address patterns of remote pages
    Strings windows;      // window label patterns
    Strings webviews;     // web view label patterns
    std::vector<CapabilityPermission> permissions;
};

struct EntryDef {
    OriginKind origin = OriginKind::Local;
    std::string remote_pattern;
    Strings windows;
    Strings webviews;
    std::optional<std::uint32_t> scope_id;

    friend bool operator==(const EntryDef&, const EntryDef&) = default;
    friend auto operator<=>(const EntryDef&, const EntryDef&) = default;
};

using CommandMap = std::map<std::string, std::vector<EntryDef>>;  // byte order of the full name

struct ResolvedDef {
    CommandMap allowed;
    CommandMap denied;
    std::map<std::uint32_t, ScopeDef> command_scopes;
    std::map<std::string, ScopeDef>
        global_scopes;  // by plugin name (plugin_name of the manifest key)
    bool has_app_manifest = false;
};

}  // namespace runtime::acl::buildtime
