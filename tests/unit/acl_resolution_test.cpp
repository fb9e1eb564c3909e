// Build-time resolution of capabilities and the command table the program carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/buildtime/capability.hpp"
#include "acl/buildtime/codegen.hpp"
#include "acl/buildtime/resolution.hpp"
#include "generated.hpp"
#include "plugins/builtin_manifests.hpp"
#include "runtime/acl.hpp"
#include "source_tree.hpp"

namespace {

namespace buildtime = runtime::acl::buildtime;
using runtime::acl::CommandKey;
using runtime::acl::OriginKind;
using runtime::acl::ResolvedTable;

// The plugin commands the program grants, as its access rules list them.
const std::vector<std::string> kGrantedCommands = {
    // app
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|framework_version",
    "plugin:app|version",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // opener
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Copies the table's names into owned strings, so they can be compared with the
// std::vector<std::string> fields of the resolver's types and printed when they differ.
std::vector<std::string> strings(runtime::acl::Names names) {
    return {names.begin(), names.end()};
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// text and no error here, so a wrong path shows only in what parse_capability makes of that text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs capability texts through the two build-time steps, parsing and then resolving. The first
// text that fails to parse ends the run with its error, and a failure in resolve comes back
// through the same Result, so callers check both kinds of refusal alike. The order of the texts
// matters: entries for one command come out in that order.
runtime::Result<buildtime::ResolvedDef> resolve_texts(const std::vector<std::string>& texts) {
    std::vector<buildtime::Capability> capabilities;
    for (const std::string& text : texts) {
        auto capability = buildtime::parse_capability(text);
        if (!capability)
            return capability.error();
        capabilities.push_back(std::move(*capability));
    }
    // Permissions are always looked up in the built-in plugin manifests, so a permission named in
    // a test text must exist there unless the test expects a refusal.
    const auto manifests = runtime::plugins::builtin_manifest_defs();
    return buildtime::resolve(manifests, capabilities);
}

// Walks the generated table and the resolver's map side by side, so the table must hold the same
// commands in the map's own order, and each command's entries in the same order too. A failed
// ASSERT leaves only this helper; the calling test goes on.
void expect_same_commands(std::span<const CommandKey> table,
                          const buildtime::CommandMap& resolved) {
    // Equal sizes must be certain before the walk, because the loop advances the map iterator
    // without testing for its end.
    ASSERT_EQ(table.size(), resolved.size());
    auto expected = resolved.begin();
    for (const CommandKey& key : table) {
        // Adds the command to every failure reported inside the loop, since the checks below do
        // not name it.
        SCOPED_TRACE(std::string(key.command));
        EXPECT_EQ(key.command, expected->first);
        // Stops before the inner loop if the counts differ, as the same index is used on both
        // lists.
        ASSERT_EQ(key.entries.size(), expected->second.size());
        for (std::size_t i = 0; i < key.entries.size(); ++i) {
            const runtime::acl::CommandEntry& entry = key.entries[i];
            const buildtime::EntryDef& def = expected->second[i];
            EXPECT_EQ(entry.origin, def.origin);
            EXPECT_EQ(entry.remote_pattern, def.remote_pattern);
            EXPECT_EQ(strings(entry.windows), def.windows);
            EXPECT_EQ(strings(entry.webviews), def.webviews);
            EXPECT_EQ(entry.scope_id, def.scope_id);
        }
        ++expected;
    }
}

// Resolves the capability again at test time and compares the result with the table compiled into
// the program, so a table that no longer follows from main.json and the manifests fails here.
TEST(AclResolution, GeneratedTableMatchesResolvingTheCapabilityFolder) {
    const auto resolved =
        resolve_texts({read_file(unit::source_path("shell/capabilities/main.json"))});
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    const ResolvedTable& table = generated::resolved_table();

    expect_same_commands(table.allowed, resolved->allowed);
    expect_same_commands(table.denied, resolved->denied);
    // Only the number of command scopes is compared. The next test requires the table to have
    // none, which leaves no contents to compare.
    EXPECT_EQ(table.command_scopes.size(), resolved->command_scopes.size());
    ASSERT_EQ(table.global_scopes.size(), resolved->global_scopes.size());
    auto global = resolved->global_scopes.begin();
    for (const runtime::acl::GlobalScope& scope : table.global_scopes) {
        EXPECT_EQ(scope.plugin, global->first);
        EXPECT_EQ(strings(scope.scope.allow), global->second.allow);
        EXPECT_EQ(strings(scope.scope.deny), global->second.deny);
        ++global;
    }
    EXPECT_EQ(table.has_app_manifest, resolved->has_app_manifest);
}

// Pins the grants from both sides: a command missing from the table fails, and so does one that
// the list above does not name. Changing what the program may call therefore means changing the
// list and the count below with it.
TEST(AclResolution, ProgramGrantsExactlyTheListedCommandsToLocalMainPages) {
    const ResolvedTable& table = generated::resolved_table();

    std::vector<std::string> expected = kGrantedCommands;
    // The list is grouped for reading, with app|framework_version after
    // app|supports_multiple_windows, so it needs sorting. The commands taken from the table are
    // left unsorted on purpose, or their order would go unchecked.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 94U);
    std::vector<std::string> actual;
    for (const CommandKey& key : table.allowed) {
        actual.emplace_back(key.command);
        // One entry per command means no second capability or scoped reference adds a grant; the
        // check also has to come before front(), which needs a non-empty list.
        ASSERT_EQ(key.entries.size(), 1U) << key.command;
        const runtime::acl::CommandEntry& entry = key.entries.front();
        EXPECT_EQ(entry.origin, OriginKind::Local) << key.command;
        EXPECT_EQ(strings(entry.windows), std::vector<std::string>{"main"}) << key.command;
        EXPECT_TRUE(entry.webviews.empty()) << key.command;
        EXPECT_FALSE(entry.scope_id.has_value()) << key.command;
    }
    EXPECT_EQ(actual, expected);  // also checks the byte order of the keys

    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    ASSERT_EQ(table.global_scopes.size(), 1U);
    EXPECT_EQ(table.global_scopes.front().plugin, "opener");
    // Scope entries are compared as JSON text, so spacing and the order of the four entries count
    // as well as the addresses.
    EXPECT_EQ(strings(table.global_scopes.front().scope.allow),
              (std::vector<std::string>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                        R"({"url":"http://*"})", R"({"url":"https://*"})"}));
    EXPECT_TRUE(table.global_scopes.front().scope.deny.empty());
    EXPECT_FALSE(table.has_app_manifest);
}

// Remote patterns, web view patterns, deny permissions and per-reference scopes. A command reached
// twice by one capability keeps one entry, and a scope-only permission reached by two capabilities
// adds its entries to the global scope once.
TEST(AclResolution, CarriesOriginsDenialsAndScopes) {
    // The first capability reaches open_url twice, once with its own scope and once through
    // opener:default. The second reaches it twice as well, but both times without a scope.
    const auto resolved = resolve_texts({
        R"({"identifier": "hosted", "windows": ["w-*"], "webviews": ["v"], "local": false,
            "remote": {"urls": ["https://*.example.com/*"]},
            "permissions": [{"identifier": "opener:allow-open-url", "allow": [{"url": "https://x/*"}]},
                            "core:window:deny-title", "opener:default"]})",
        R"({"identifier": "local", "windows": ["main"],
            "permissions": ["opener:default", "opener:allow-open-url"]})",
    });
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;

    // What the first capability should give for an unscoped reference: its remote pattern, window
    // and web view patterns are carried over, and no scope id is set.
    const buildtime::EntryDef hosted{
        OriginKind::Remote, "https://*.example.com/*", {"w-*"}, {"v"}, {}};
    buildtime::EntryDef hosted_scoped = hosted;
    // The only reference with its own scope gets the first id, 0, which is also its key in
    // command_scopes below.
    hosted_scoped.scope_id = 0U;
    const buildtime::EntryDef local{OriginKind::Local, "", {"main"}, {}, {}};

    // Three entries from four references: the scoped and unscoped ones of the first capability
    // differ in scope_id and both stay, while the two of the second are equal and become one.
    EXPECT_EQ(resolved->allowed.at("plugin:opener|open_url"),
              (std::vector<buildtime::EntryDef>{hosted_scoped, hosted, local}));
    EXPECT_EQ(resolved->allowed.at("plugin:opener|reveal_item_in_dir"),
              (std::vector<buildtime::EntryDef>{hosted, local}));
    // A deny permission lands in the denied map with the same origin and patterns as a grant, and
    // must not create a key among the allowed commands.
    EXPECT_EQ(resolved->denied.at("plugin:window|title"), std::vector<buildtime::EntryDef>{hosted});
    EXPECT_EQ(resolved->allowed.count("plugin:window|title"), 0U);

    ASSERT_EQ(resolved->command_scopes.size(), 1U);
    // The scope was written with a space after the colon and comes back without it, so the text
    // kept is the compact form of the JSON.
    EXPECT_EQ(resolved->command_scopes.at(0).allow,
              std::vector<std::string>{R"({"url":"https://x/*"})"});
    ASSERT_EQ(resolved->global_scopes.size(), 1U);
    // Both capabilities refer to opener:default, whose scope has four entries; adding them once
    // per capability would give eight.
    EXPECT_EQ(resolved->global_scopes.at("opener").allow.size(), 4U);
}

TEST(AclResolution, RefusesBadCapabilities) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Each message is only a part of the full error, as in the second case, which leaves out the
    // capability's name. The misspelt "permisions" is deliberate: an unknown key must be refused,
    // because ignoring it would silently drop the grants under it.
    const Case cases[] = {
        {R"({"identifier": "c", "permissions": ["core:window:allow-fly"]})",
         R"(unknown permission "core:window:allow-fly" in capability "c")"},
        {R"({"identifier": "c", "permissions": ["nosuch:default"]})",
         R"(unknown permission "nosuch:default")"},
        {R"({"identifier": "c", "permissions": ["default"]})", R"(unknown permission "default")"},
        {R"({"identifier": "c", "permissions": ["opener"]})", R"(unknown permission "opener")"},
        {R"({"identifier": "c", "permisions": []})", R"(unexpected key "permisions")"},
        {R"({"identifier": "c", "windows": "main"})", R"("windows" must be a list of texts)"},
        {R"({"identifier": "c", "local": "yes"})", R"("local" must be true or false)"},
        {R"({"windows": ["main"]})", R"(needs an "identifier")"},
        {R"({"identifier": "c",)", "not valid JSON"},
    };
    for (const Case& c : cases) {
        const auto resolved = resolve_texts({std::string(c.text)});
        ASSERT_FALSE(resolved.ok()) << c.text;
        EXPECT_NE(resolved.error().message.find(c.message), std::string::npos)
            << resolved.error().message;
    }
}

// Uses a hand-made manifest and calls resolve directly, since resolve_texts always takes the
// built-in ones. The default set names inner, and inner names loop:default again, so expanding the
// sets without a check for this would never end.
TEST(AclResolution, RefusesASetThatContainsItself) {
    buildtime::ManifestDef manifest;
    manifest.key = "loop";
    manifest.default_set = {"default", "", {"inner"}};
    manifest.sets = {{"inner", "", {"loop:default"}}};
    const buildtime::Capability capability{"", "c",      "", true,
                                           {}, {"main"}, {}, {{"loop:default", {}}}};

    // Views the single manifest and the single capability as spans of one element, without
    // building vectors for them.
    const auto resolved = buildtime::resolve(std::span(&manifest, 1), std::span(&capability, 1));
    ASSERT_FALSE(resolved.ok());
    EXPECT_NE(resolved.error().message.find(R"(permission set "loop:default" contains itself)"),
              std::string::npos)
        << resolved.error().message;
}

// Bytes are written as three-digit octal escapes: newline is 012, the question mark 077, and the
// two UTF-8 bytes C3 A9 become 303 and 251. An octal escape ends after three digits, so a digit
// that follows in the text cannot be read as part of it, as could happen with a hexadecimal
// escape.
TEST(AclResolution, GeneratedLiteralsKeepEveryByte) {
    EXPECT_EQ(buildtime::cpp_literal(R"({"url":"a\b"})"), R"("{\"url\":\"a\\b\"}")");
    EXPECT_EQ(buildtime::cpp_literal("line\n?\xc3\xa9"), R"("line\012\077\303\251")");
    EXPECT_EQ(buildtime::cpp_literal(""), R"("")");
}

}  // namespace
