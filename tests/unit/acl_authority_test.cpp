// The access decision: which page may invoke which command, and which scope entries apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated.hpp"
#include "runtime/acl.hpp"
#include "runtime/dispatcher.hpp"

namespace {

using runtime::acl::Authority;
using runtime::acl::CommandEntry;
using runtime::acl::CommandKey;
using runtime::acl::KeptEntries;
using runtime::acl::OriginKind;
using runtime::acl::RequestOrigin;

constexpr OriginKind kLocal = OriginKind::Local;
constexpr OriginKind kRemote = OriginKind::Remote;
constexpr std::string_view kLocalPage = "http://zemtora.localhost/index.html";
constexpr std::string_view kHostedPage = "https://app.zemtora.com/dashboard";

// The web view label comes last with a default, so that a row spells it out only when it differs
// from "main".
struct Call {
    std::string_view what;
    std::string_view command;
    std::string_view window;
    OriginKind origin;
    bool admitted;
    std::string_view webview = "main";
};

// A request carries both a kind and an address. The rows give only the kind, and this supplies an
// address that agrees with it.
std::string_view page_for(OriginKind origin) {
    return origin == kLocal ? kLocalPage : kHostedPage;
}

// The program's own access data: the built-in manifests and the table resolved from its capability.
TEST(AclAuthority, ProgramDecisions) {
    const Authority authority(runtime::acl::builtin_manifests(), generated::resolved_table());
    // The rows contrast two rules. A plugin command needs a matching entry for its window, so
    // "plugin:window|title" is refused from "settings"; an own command from a local page needs
    // none, so "greet" passes from the same window and even an unknown name goes through.
    const Call calls[] = {
        {"granted query from the local main window", "plugin:window|title", "main", kLocal, true},
        {"granted opener command", "plugin:opener|open_url", "main", kLocal, true},
        {"reveal has no scope but is granted", "plugin:opener|reveal_item_in_dir", "main", kLocal,
         true},
        {"defined but ungranted window command", "plugin:window|set_title", "main", kLocal, false},
        {"defined but ungranted opener command", "plugin:opener|open_path", "main", kLocal, false},
        {"command no manifest defines", "plugin:window|fly_away", "main", kLocal, false},
        {"plugin no manifest defines", "plugin:nosuch|run", "main", kLocal, false},
        {"granted tray command, though no tray plugin runs", "plugin:tray|set_tooltip", "main",
         kLocal, true},
        {"own command from a local page", "greet", "main", kLocal, true},
        {"unknown own command is left to the handler", "no_such_command", "main", kLocal, true},
        {"hosted page, granted plugin command", "plugin:window|title", "main", kRemote, false},
        {"hosted page, own command", "greet", "main", kRemote, false},
        {"other window, plugin command", "plugin:window|title", "settings", kLocal, false},
        {"other window, own command", "greet", "settings", kLocal, true},
        {"labels match case-sensitively", "plugin:window|title", "Main", kLocal, false},
        {"web view label plays no part here", "plugin:window|title", "main", kLocal, true, "other"},
        {"channel data is always fetched", runtime::kChannelFetchCommand, "settings", kRemote,
         true},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(std::string(call.what));
        const RequestOrigin origin{call.origin, std::string(page_for(call.origin))};
        const std::optional<KeptEntries> kept =
            authority.admit(call.command, call.window, call.webview, origin);
        EXPECT_EQ(kept.has_value(), call.admitted);
        // Own commands from a local page and the channel fetch are admitted without needing a
        // table entry, so only the remaining plugin commands have a kept entry to check.
        if (kept && call.command.starts_with("plugin:") &&
            call.command != runtime::kChannelFetchCommand) {
            // Fatal on purpose: the next line calls front(), which must not run on an empty list.
            ASSERT_EQ(kept->size(), 1U);
            // Compares addresses, not contents: kept entries must point into the generated table
            // itself. Each granted plugin command in the rows is held to the same first entry, so
            // the test also expects those commands to share one entry array.
            EXPECT_EQ(kept->front(), &generated::resolved_table().allowed.front().entries.front());
        }
    }
}

// The wording is the same for a defined but ungranted command, one that no manifest defines and an
// own command, so the message does not tell the page which case it hit.
TEST(AclAuthority, RefusalNamesTheCommandAsSent) {
    EXPECT_EQ(runtime::acl::refusal_message("plugin:window|set_title"),
              "Command plugin:window|set_title not allowed by ACL");
    EXPECT_EQ(runtime::acl::refusal_message("plugin:window|fly_away"),
              "Command plugin:window|fly_away not allowed by ACL");
    EXPECT_EQ(runtime::acl::refusal_message("greet"), "Command greet not allowed by ACL");
}

// A small table that uses what the program's own table leaves empty: remote entries, web view
// patterns, denied commands, command scopes and a core plugin's global scope.
constexpr std::string_view kMain[] = {"main"};
constexpr std::string_view kAnyWindow[] = {"*"};
// The star also matches nothing, so "panel-" fits this pattern, while "panel" lacks the dash and
// does not.
constexpr std::string_view kPanels[] = {"panel-*"};
constexpr std::string_view kHostedPattern = "https://app.zemtora.com/*";

// The fields are origin kind, page address pattern, window patterns, web view patterns and the
// number of a command scope. This one entry serves only the hosted page in the main window, which
// the tests below rely on to show when "greet" passes without an entry.
constexpr CommandEntry kGreetEntries[] = {{kRemote, kHostedPattern, kMain, {}, std::nullopt}};
// Positions matter: the expected indices in KeepsEntriesByOriginAndLabels count from the top of
// this array. The first entry matches by window, the second by web view, and the third only for
// the hosted page.
constexpr CommandEntry kOpenUrlEntries[] = {
    {kLocal, {}, kMain, {}, 0U},
    {kLocal, {}, {}, kPanels, 1U},
    {kRemote, kHostedPattern, kMain, {}, std::nullopt},
};
constexpr CommandEntry kAnyWindowEntries[] = {{kLocal, {}, kAnyWindow, {}, std::nullopt}};

constexpr CommandKey kAllowed[] = {
    {"greet", kGreetEntries},
    {"plugin:opener|open_url", kOpenUrlEntries},
    {"plugin:window|close", kAnyWindowEntries},
    {"plugin:window|title", kAnyWindowEntries},
};
// The same command also stands in the allowed table with the same entries, so a refusal can only
// come from this list.
constexpr CommandKey kDenied[] = {{"plugin:window|close", kAnyWindowEntries}};

constexpr std::string_view kScope0Allow[] = {"a0"};
constexpr std::string_view kScope0Deny[] = {"d0"};
constexpr std::string_view kScope1Allow[] = {"a1"};
// The leading number is what an entry's last field refers to: 0U in the first opener entry leads
// to "a0" and "d0", 1U in the second to "a1".
constexpr runtime::acl::CommandScope kCommandScopes[] = {
    {0U, {kScope0Allow, kScope0Deny}},
    {1U, {kScope1Allow, {}}},
};
constexpr std::string_view kOpenerGlobal[] = {"opener-global"};
constexpr std::string_view kWindowGlobal[] = {"window-global"};
constexpr runtime::acl::GlobalScope kGlobalScopes[] = {
    {"window", {kWindowGlobal, {}}},  // keyed by the plugin's name
    {"opener", {kOpenerGlobal, {}}},
};
// The window plugin's manifest key has the "core:" prefix, while its commands and its global scope
// above use plain "window".
constexpr runtime::acl::Manifest kManifests[] = {
    {"core:window", {"default", "", {}}, {}, {}},
    {"opener", {"default", "", {}}, {}, {}},
};
constexpr runtime::acl::ResolvedTable kTable{kAllowed, kDenied, kCommandScopes, kGlobalScopes,
                                             false};
// Differs from kTable only in the last flag, which says that the app declares permissions of its
// own; any difference in outcome between the two comes from that flag.
constexpr runtime::acl::ResolvedTable kAppManifestTable{kAllowed, kDenied, kCommandScopes,
                                                        kGlobalScopes, true};

struct KeptCall {
    std::string_view what;
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    OriginKind origin;
    std::string_view url;
    std::vector<std::size_t> kept;  // indices into the command's entries; empty: refused
};

TEST(AclAuthority, KeepsEntriesByOriginAndLabels) {
    const Authority authority(kManifests, kTable);
    // Matching either the window or the web view is enough. With window "main" and web view
    // "panel-", entry 0 fits by window and entry 1 by web view, giving {0, 1}; entry 2 stays out
    // because the page is local.
    const KeptCall calls[] = {
        {"window pattern", "plugin:opener|open_url", "main", "x", kLocal, kLocalPage, {0}},
        {"web view pattern", "plugin:opener|open_url", "x", "panel-2", kLocal, kLocalPage, {1}},
        {"both patterns", "plugin:opener|open_url", "main", "panel-", kLocal, kLocalPage, {0, 1}},
        {"neither pattern", "plugin:opener|open_url", "x", "panel", kLocal, kLocalPage, {}},
        {"remote entry, matching page",
         "plugin:opener|open_url",
         "main",
         "x",
         kRemote,
         kHostedPage,
         {2}},
        {"remote entry, other page",
         "plugin:opener|open_url",
         "main",
         "x",
         kRemote,
         "https://evil.example/app.zemtora.com/",
         {}},
        {"remote entry, other scheme",
         "plugin:opener|open_url",
         "main",
         "x",
         kRemote,
         "http://app.zemtora.com/",
         {}},
        {"a remote entry never serves a local page",
         "greet",
         "main",
         "main",
         kLocal,
         kLocalPage,
         {}},
        {"denied wins over allowed", "plugin:window|close", "main", "main", kLocal, kLocalPage, {}},
        {"absent command", "plugin:window|hide", "main", "main", kLocal, kLocalPage, {}},
    };
    for (const KeptCall& call : calls) {
        SCOPED_TRACE(std::string(call.what));
        // Calls resolve(), which looks only at the tables, instead of admit(). That is why "greet"
        // from a local page is refused here, although admit() lets the same kind of call through
        // in the next test.
        const auto kept = authority.resolve(call.command, call.window, call.webview,
                                            RequestOrigin{call.origin, std::string(call.url)});
        // When no entry fits, the result must be empty as a whole, not a present list with nothing
        // in it.
        ASSERT_EQ(kept.has_value(), !call.kept.empty());
        if (!kept)
            continue;
        // Dereferenced without a check for the end, so each row that expects kept entries must
        // name a command listed in kAllowed.
        const CommandKey& key =
            *std::find_if(std::begin(kAllowed), std::end(kAllowed),
                          [&](const CommandKey& k) { return k.command == call.command; });
        std::vector<std::size_t> indices;
        // The subtraction turns a pointer into an index and is only defined because kept entries
        // point into this same array; copies would break it. The comparison below also checks
        // their order.
        for (const CommandEntry* entry : *kept)
            indices.push_back(static_cast<std::size_t>(entry - key.entries.data()));
        EXPECT_EQ(indices, call.kept);
    }
}

TEST(AclAuthority, OwnCommandsNeedAnEntryOnlyFromRemotePagesOrOnceTheAppDeclaresPermissions) {
    const Authority open_own(kManifests, kTable);
    const Authority declared_own(kManifests, kAppManifestTable);
    const RequestOrigin local{kLocal, std::string(kLocalPage)};
    const RequestOrigin hosted{kRemote, std::string(kHostedPage)};

    // The only "greet" entry is remote, so this admission cannot come from the table; the flag
    // being false is what opens own commands to local pages.
    EXPECT_TRUE(open_own.admit("greet", "anywhere", "anywhere", local).has_value());
    EXPECT_TRUE(open_own.admit("greet", "main", "main", hosted).has_value());
    // From a remote page an own command does need its entry, and that entry names only the "main"
    // window.
    EXPECT_FALSE(open_own.admit("greet", "other", "other", hosted).has_value());
    EXPECT_FALSE(open_own.admit("plugin:window|close", "main", "main", local).has_value());

    // The same command from the same local page is now refused: with the flag set the table
    // decides, and its one entry is for remote pages.
    EXPECT_FALSE(declared_own.admit("greet", "main", "main", local).has_value());
    EXPECT_TRUE(declared_own.admit("greet", "main", "main", hosted).has_value());
    // Neither table lists the channel fetch, yet it passes even with the flag set.
    EXPECT_TRUE(declared_own.admit(runtime::kChannelFetchCommand, "x", "x", local).has_value());
}

TEST(AclAuthority, ScopeIsTheKeptEntriesScopesThenThePluginsGlobalScope) {
    const Authority authority(kManifests, kTable);
    const RequestOrigin local{kLocal, std::string(kLocalPage)};
    // These labels match the first two opener entries together, so two command scopes have to be
    // merged.
    const auto kept = authority.resolve("plugin:opener|open_url", "main", "panel-1", local);
    ASSERT_TRUE(kept.has_value());

    const runtime::acl::ResolvedScope opener = authority.scope_for("opener", *kept);
    // The order is part of the check: entry 0 gives "a0", entry 1 gives "a1", and the global scope
    // comes last.
    EXPECT_EQ(opener.allow, (std::vector<std::string_view>{"a0", "a1", "opener-global"}));
    EXPECT_EQ(opener.deny, std::vector<std::string_view>{"d0"});

    // A core plugin's global scope is kept under its manifest key.
    EXPECT_EQ(authority.scope_for("window", {}).allow,
              std::vector<std::string_view>{"window-global"});
    // "path" has no global scope in this table; the result is an empty scope, not a failure.
    EXPECT_TRUE(authority.scope_for("path", {}).allow.empty());
}

}  // namespace
