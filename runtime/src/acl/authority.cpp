// The access authority: which page may invoke which command.
#include <algorithm>

#include "runtime/acl.hpp"

namespace runtime::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The key of `command` in a table ordered by command name, or null.
const CommandKey* find_key(std::span<const CommandKey> keys, std::string_view command) {
    // The search lands on the first key not less than the command, which may be a larger name or
    // the end, hence the equality test after it. With keys "a" and "c", looking for "b" stops at
    // "c" and gives null. Keys out of order would make entries go unfound.
    const auto it = std::lower_bound(
        keys.begin(), keys.end(), command,
        [](const CommandKey& key, std::string_view name) { return key.command < name; });
    return it != keys.end() && it->command == command ? &*it : nullptr;
}

// An empty pattern list matches no label, so an entry naming neither windows nor webviews is never
// kept.
bool any_pattern_matches(Names patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view pattern) { return wildcard_match(pattern, label); });
}

// A local entry ignores the address; a remote one also needs its pattern to match the request's
// URL.
bool origin_matches(const CommandEntry& entry, const RequestOrigin& origin) {
    if (entry.origin != origin.kind)
        return false;
    return entry.origin == OriginKind::Local || wildcard_match(entry.remote_pattern, origin.url);
}

void append(std::vector<std::string_view>& to, Names from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

Authority::Authority(std::span<const Manifest> manifests, const ResolvedTable& table)
    : manifests_(manifests), table_(table) {}

std::optional<KeptEntries> Authority::resolve(std::string_view command, std::string_view window,
                                              std::string_view webview,
                                              const RequestOrigin& origin) const {
    const std::lock_guard<std::mutex> guard(lock_);
    // A denial wins over any grant. Its entries are not looked at, so one denied key refuses the
    // command for every window and origin that gets here.
    if (find_key(table_.denied, command) != nullptr)
        return std::nullopt;
    const CommandKey* key = find_key(table_.allowed, command);
    if (key == nullptr)
        return std::nullopt;

    KeptEntries kept;
    for (const CommandEntry& entry : key->entries) {
        // The origin must match, but one label is enough: a pattern for the window admits the
        // command whatever the webview is called, and the reverse.
        if (origin_matches(entry, origin) && (any_pattern_matches(entry.webviews, webview) ||
                                              any_pattern_matches(entry.windows, window))) {
            // Kept entries are pointers into the table, so they are usable only while its entries
            // stay in place.
            kept.push_back(&entry);
        }
    }
    // An empty list must become nullopt here, because admit's callers get an empty list as
    // "admitted, with no entries".
    if (kept.empty())
        return std::nullopt;
    return kept;
}

std::optional<KeptEntries> Authority::admit(std::string_view command, std::string_view window,
                                            std::string_view webview,
                                            const RequestOrigin& origin) const {
    if (command == kChannelFetchCommand)
        return KeptEntries{};
    // Plugin commands, and every command once the application declares its own permissions,
    // need a kept entry. Otherwise the application's own commands are open to its own pages.
    if (command.starts_with(kPluginPrefix) || table_.has_app_manifest ||
        origin.kind == OriginKind::Remote) {
        return resolve(command, window, webview, origin);
    }
    return KeptEntries{};
}

// Joins the scopes of the kept entries with the plugin's global ones. An empty kept list still
// yields the global scopes.
ResolvedScope Authority::scope_for(std::string_view plugin, const KeptEntries& kept) const {
    ResolvedScope out;
    std::vector<std::uint32_t> seen;
    for (const CommandEntry* entry : kept) {
        // Several kept entries may share a scope id; each id is added once. Entries with ids 7, 7
        // and 9 add the scopes of 7 and 9.
        if (!entry->scope_id || std::find(seen.begin(), seen.end(), *entry->scope_id) != seen.end())
            continue;
        seen.push_back(*entry->scope_id);
        for (const CommandScope& scope : table_.command_scopes) {
            if (scope.id == *entry->scope_id) {
                append(out.allow, scope.scope.allow);
                append(out.deny, scope.scope.deny);
            }
        }
    }

    for (const GlobalScope& global : table_.global_scopes) {
        if (global.plugin == plugin) {
            append(out.allow, global.scope.allow);
            append(out.deny, global.scope.deny);
        }
    }
    return out;
}

std::string refusal_message(std::string_view command) {
    std::string message = "Command ";
    message += command;
    message += " not allowed by ACL";
    return message;
}

}  // namespace runtime::acl
