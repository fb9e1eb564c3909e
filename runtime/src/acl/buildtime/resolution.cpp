/*
 * Turns capabilities into the command table by expanding each permission reference to plain
 * permissions and then writing table entries for what was reached. One resolver takes the
 * capabilities in order and gathers everything in a single result, so scope ids and duplicate
 * checks span all of them. Each reference is expanded completely before any of it is applied. The
 * first error ends the resolution, and the partly filled table is dropped with the resolver. The
 * result is moved out once, after the last capability.
 */
#include "acl/buildtime/resolution.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace runtime::acl::buildtime {
namespace {

// Both pointers lead into the caller's manifests, which must outlive the resolver and stay unmoved
// while it works.
struct Reached {
    const ManifestDef* manifest;
    const PermissionDef* permission;
};

void append(Strings& to, const Strings& from) {
    to.insert(to.end(), from.begin(), from.end());
}

class Resolver {
public:
    explicit Resolver(std::span<const ManifestDef> manifests) : manifests_(manifests) {}

    Status add(const Capability& capability) {
        const std::vector<EntryDef> origins = origin_entries(capability);
        for (const CapabilityPermission& reference : capability.permissions) {
            // Both lists start afresh for each reference: the stack guards one expansion only, and
            // `reached` may name a permission twice when two sets share it, which the duplicate
            // checks in apply and add_entries absorb.
            std::vector<Reached> reached;
            std::vector<std::string> stack;
            if (auto status = expand(reference.identifier, nullptr, stack, reached); !status) {
                const std::string where = capability.source.empty() ? "" : capability.source + ": ";
                return Error{where + status.error().message + " in capability \"" +
                             capability.identifier + "\""};
            }
            for (const Reached& item : reached)
                apply(item, reference.scope, origins);
        }
        return ok_status();
    }

    // Leaves the resolver's table moved from, so it is called last.
    ResolvedDef take() { return std::move(out_); }

private:
    static std::vector<EntryDef> origin_entries(const Capability& capability) {
        std::vector<EntryDef> entries;
        if (capability.local) {
            // The scope id stays unset here, because it depends on the permission and is filled in
            // by add_entries.
            entries.push_back({OriginKind::Local, {}, capability.windows, capability.webviews, {}});
        }
        // Each remote pattern gets its own entry with the same window and web view patterns, so a
        // local capability with two patterns yields three entries.
        for (const std::string& url : capability.remote_urls) {
            entries.push_back(
                {OriginKind::Remote, url, capability.windows, capability.webviews, {}});
        }
        return entries;
    }

    [[nodiscard]] const ManifestDef* manifest(std::string_view key) const {
        const auto it = std::find_if(manifests_.begin(), manifests_.end(),
                                     [&](const ManifestDef& m) { return m.key == key; });
        return it == manifests_.end() ? nullptr : &*it;
    }

    // `name` is "<manifest key>:<identifier>", or a bare identifier inside the manifest `within`.
    Status expand(const std::string& name, const ManifestDef* within,
                  std::vector<std::string>& stack, std::vector<Reached>& reached) const {
        // The split is at the last colon because manifest keys may hold colons themselves:
        // "core:path:default" gives the key "core:path" and the identifier "default". A name
        // without a colon stays in the manifest of the set that lists it. A capability's own
        // reference has no such manifest, so there a bare name is unknown.
        const auto colon = name.rfind(':');
        const ManifestDef* owner =
            colon == std::string::npos ? within : manifest(std::string_view(name).substr(0, colon));
        const std::string_view identifier = colon == std::string::npos
                                                ? std::string_view(name)
                                                : std::string_view(name).substr(colon + 1);
        const std::string full =
            owner == nullptr ? name : owner->key + ":" + std::string(identifier);
        if (owner == nullptr)
            return Error{"unknown permission \"" + full + "\""};

        // Sets are looked up before permissions, so a set hides a permission of the same
        // identifier.
        if (const PermissionSetDef* set = owner->set(identifier)) {
            // The stack holds just the sets now being expanded, under their full names. A set met
            // again on its own path is a cycle, while one reached by two separate paths is fine
            // because it was popped in between.
            if (std::find(stack.begin(), stack.end(), full) != stack.end()) {
                return Error{"permission set \"" + full + "\" contains itself"};
            }
            stack.push_back(full);
            for (const std::string& member : set->members) {
                // Members are resolved against `owner`, not `within`, so a bare member means the
                // manifest that defines the set even when the set was reached from another one.
                if (auto status = expand(member, owner, stack, reached); !status)
                    return status;
            }
            stack.pop_back();
            return ok_status();
        }
        if (const PermissionDef* permission = owner->permission(identifier)) {
            reached.push_back({owner, permission});
            return ok_status();
        }
        return Error{"unknown permission \"" + full + "\""};
    }

    void apply(const Reached& item, const ScopeDef& reference_scope,
               const std::vector<EntryDef>& origins) {
        const PermissionDef& permission = *item.permission;
        const bool names_commands =
            !permission.commands_allow.empty() || !permission.commands_deny.empty();

        if (!names_commands) {
            // The insert succeeds once per manifest and identifier, so a permission reached
            // through several sets or capabilities adds its entries to the global scope a single
            // time.
            if (!permission.scope.empty() &&
                global_applied_.insert(item.manifest->key + ":" + permission.identifier).second) {
                ScopeDef& global = out_.global_scopes[std::string(plugin_name(item.manifest->key))];
                append(global.allow, permission.scope.allow);
                append(global.deny, permission.scope.deny);
            }
            return;
        }

        // A copy, so that the reference's entries extend the scope for this capability alone and
        // leave the manifest's permission as it was.
        ScopeDef scope = permission.scope;
        append(scope.allow, reference_scope.allow);
        append(scope.deny, reference_scope.deny);
        // Stays unset when neither the permission nor the reference has scope entries, and the
        // table entry then carries no scope.
        std::optional<std::uint32_t> scope_id;
        if (!scope.empty())
            scope_id = scope_id_for(scope);

        const std::string plugin(plugin_name(item.manifest->key));
        // The command "x" of the manifest "core:path" is filed under "plugin:path|x". Allowed and
        // denied commands of one permission share the same scope id.
        for (const std::string& command : permission.commands_allow) {
            add_entries(out_.allowed["plugin:" + plugin + "|" + command], origins, scope_id);
        }
        for (const std::string& command : permission.commands_deny) {
            add_entries(out_.denied["plugin:" + plugin + "|" + command], origins, scope_id);
        }
    }

    // Equal scopes share one id. The comparison is by order as well as content, so the same
    // entries listed in another order get a new id.
    std::uint32_t scope_id_for(const ScopeDef& scope) {
        for (const auto& [id, existing] : out_.command_scopes) {
            if (existing == scope)
                return id;
        }
        // Scopes are never removed, so the current count is the next free id: the first scope gets
        // 0, the second 1.
        const auto id = static_cast<std::uint32_t>(out_.command_scopes.size());
        out_.command_scopes.emplace(id, scope);
        return id;
    }

    static void add_entries(std::vector<EntryDef>& to, const std::vector<EntryDef>& origins,
                            std::optional<std::uint32_t> scope_id) {
        // Works on a copy, since the same origins serve every command of the capability. The
        // duplicate check includes the scope id, so entries that differ in nothing but their scope
        // are both kept.
        for (EntryDef entry : origins) {
            entry.scope_id = scope_id;
            if (std::find(to.begin(), to.end(), entry) == to.end())
                to.push_back(std::move(entry));
        }
    }

    std::span<const ManifestDef> manifests_;
    std::set<std::string> global_applied_;
    ResolvedDef out_;
};

}  // namespace

Result<ResolvedDef> resolve(std::span<const ManifestDef> manifests,
                            std::span<const Capability> capabilities) {
    Resolver resolver(manifests);
    for (const Capability& capability : capabilities) {
        if (auto status = resolver.add(capability); !status)
            return status.error();
    }
    return resolver.take();
}

}  // namespace runtime::acl::buildtime
