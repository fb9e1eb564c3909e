// Access control: permission manifests, the resolved command table and the authority that
// decides which page may invoke which command. All tables are static data generated at build time.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/url.hpp"

namespace runtime::acl {

using Names = std::span<const std::string_view>;

// Scope entries are JSON values, held as JSON text.
struct ScopeEntries {
    Names allow;
    Names deny;
};

struct Permission {
    std::string_view identifier;
    Names commands_allow;
    Names commands_deny;
    ScopeEntries scope;
};

struct PermissionSet {
    std::string_view identifier;
    std::string_view description;
    Names permissions;  // member identifiers, in order
};

struct Manifest {
    std::string_view key;  // "core:window", "opener", ...
    PermissionSet default_set;
    std::span<const Permission> permissions;
    std::span<const PermissionSet> sets;

    [[nodiscard]] const Permission* permission(std::string_view identifier) const;
};

enum class OriginKind { Local, Remote };

struct CommandEntry {
    OriginKind origin = OriginKind::Local;
    std::string_view remote_pattern;  // only for Remote
    Names windows;                    // window label patterns
    Names webviews;                   // web view label patterns
    std::optional<std::uint32_t> scope_id;
};

struct CommandKey {
    std::string_view command;  // full name, "plugin:window|title"
    std::span<const CommandEntry> entries;
};

struct CommandScope {
    std::uint32_t id;
    ScopeEntries scope;
};

struct GlobalScope {
    std::string_view plugin;  // the plugin's name, as its commands are sent ("window", "opener")
    ScopeEntries scope;
};

struct ResolvedTable {
    std::span<const CommandKey> allowed;  // ordered by command name
    std::span<const CommandKey> denied;   // ordered by command name
    std::span<const CommandScope> command_scopes;
    std::span<const GlobalScope> global_scopes;
    bool has_app_manifest = false;
};

// The origin of the page that sent an invocation.
struct RequestOrigin {
    OriginKind kind = OriginKind::Remote;
    std::string url;  // the page's address as the engine reports it
};

// Decides whether an address belongs to the application's local origin.
struct OriginRule {
    std::string local_scheme;  // the local origin's scheme ("http", or a custom scheme)
    std::string local_host;    // the local origin's host
    std::optional<Url> base;   // the application's base address, when it is not the local origin
    std::vector<std::string> protocols;  // registered custom protocol names
    bool protocol_hosts = true;          // "<protocol>.localhost" hosts count as local

    [[nodiscard]] RequestOrigin classify(std::string_view page_url) const;

    // The address names the local origin's host in one of its schemes, whatever its user info,
    // port or trailing dots: the engine may send it to loopback, where any program may listen.
    [[nodiscard]] bool names_local_host(std::string_view address) const;

    // Whether a frame may go to `target` while the window's top document is `current`:
    // never to an address on the local host that is not the local origin itself (the program
    // does not answer it), and to the local origin only when the program asks for it or the
    // top document is already local (a remote page cannot take the window there).
    [[nodiscard]] bool allows_navigation(std::string_view current, std::string_view target,
                                         bool by_program) const;
};

// Whole-text wildcard match: '*' matches any run of characters, '/' and the empty run included.
bool wildcard_match(std::string_view pattern, std::string_view text);

using KeptEntries = std::vector<const CommandEntry*>;

// The scope entries that apply to one admitted invocation: those of the kept entries' command
// scopes followed by the plugin's global scope.
struct ResolvedScope {
    std::vector<std::string_view> allow;
    std::vector<std::string_view> deny;
};

class Authority {
public:
    Authority(std::span<const Manifest> manifests, const ResolvedTable& table);

    // The entries of `command` kept for a page in `window` / `webview` with `origin`;
    // nothing when the command is denied, absent or nothing matched.
    std::optional<KeptEntries> resolve(std::string_view command, std::string_view window,
                                       std::string_view webview, const RequestOrigin& origin) const;

    // The full decision: kept entries when the invocation may go on, nothing when it is refused.
    std::optional<KeptEntries> admit(std::string_view command, std::string_view window,
                                     std::string_view webview, const RequestOrigin& origin) const;

    [[nodiscard]] ResolvedScope scope_for(std::string_view plugin, const KeptEntries& kept) const;

    [[nodiscard]] std::span<const Manifest> manifests() const { return manifests_; }
    [[nodiscard]] const ResolvedTable& table() const { return table_; }

private:
    std::span<const Manifest> manifests_;
    const ResolvedTable& table_;
    mutable std::mutex lock_;
};

// "Command {} not allowed by ACL"
std::string refusal_message(std::string_view command);

}  // namespace runtime::acl

namespace runtime::acl {
// The permission manifests of the built-in plugins (the core plugins and the opener), generated
// at build time from each plugin's command list.
std::span<const Manifest> builtin_manifests();
}  // namespace runtime::acl

namespace runtime {
// The command that fetches streamed channel data; it passes the access rule unconditionally.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";
}  // namespace runtime
