// The built-in plugins' permission manifests as the program carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/acl.hpp"

namespace {

using runtime::acl::Manifest;
using runtime::acl::Permission;

// Null when no manifest has that key, so callers assert before use. The pointer stays valid after
// return only while builtin_manifests() hands out a view of lasting storage; a container returned
// by value would leave it dangling.
const Manifest* find_manifest(std::string_view key) {
    const auto manifests = runtime::acl::builtin_manifests();
    const auto it = std::find_if(manifests.begin(), manifests.end(),
                                 [&](const Manifest& m) { return m.key == key; });
    return it == manifests.end() ? nullptr : &*it;
}

std::vector<std::string> strings(runtime::acl::Names names) {
    return {names.begin(), names.end()};
}

struct ManifestFigures {
    std::string_view key;
    std::size_t permissions;
    // Distinct commands named by the permissions, whether allowed or denied. In "core:app" 30
    // permissions cover 15 commands, one allow and one deny each; the opener's 7 cover 3, as one
    // of them names no command.
    std::size_t commands_covered;
    std::size_t default_members;
    std::size_t default_commands;  // commands allowed by the default set's own permissions
};

TEST(AclManifests, CarriesElevenManifestsWithTheirFigures) {
    const ManifestFigures expected[] = {
        {"core", 0, 0, 9, 0},           {"core:app", 30, 15, 8, 8},
        {"core:event", 8, 4, 4, 4},     {"core:image", 10, 5, 5, 5},
        {"core:menu", 44, 22, 22, 22},  {"core:path", 16, 8, 8, 8},
        {"core:resources", 2, 1, 1, 1}, {"core:tray", 24, 12, 12, 12},
        {"core:webview", 36, 18, 4, 4}, {"core:window", 156, 78, 28, 28},
        {"opener", 7, 3, 3, 2},
    };
    // Together with the lookup of each distinct key below, the equal count rules out a manifest
    // missing from this list.
    ASSERT_EQ(runtime::acl::builtin_manifests().size(), std::size(expected));

    for (const ManifestFigures& figures : expected) {
        SCOPED_TRACE(std::string(figures.key));
        const Manifest* manifest = find_manifest(figures.key);
        ASSERT_NE(manifest, nullptr);
        EXPECT_EQ(manifest->permissions.size(), figures.permissions);
        EXPECT_TRUE(manifest->sets.empty());

        // A set, so a command named by both its allow and its deny permission counts once: 156
        // permissions in "core:window" come down to 78.
        std::set<std::string_view> covered;
        for (const Permission& permission : manifest->permissions) {
            covered.insert(permission.commands_allow.begin(), permission.commands_allow.end());
            covered.insert(permission.commands_deny.begin(), permission.commands_deny.end());
        }
        EXPECT_EQ(covered.size(), figures.commands_covered);

        EXPECT_EQ(manifest->default_set.identifier, "default");
        EXPECT_EQ(manifest->default_set.description, "");
        EXPECT_EQ(manifest->default_set.permissions.size(), figures.default_members);
        std::set<std::string_view> granted;
        for (const std::string_view member : manifest->default_set.permissions) {
            // Only members that are permissions of this same manifest count. Those of "core" name
            // other manifests' default sets, so the lookup gives null and nine members yield zero
            // commands.
            if (const Permission* permission = manifest->permission(member)) {
                // A default set must only grant: a deny permission among its members fails here.
                EXPECT_TRUE(permission->commands_deny.empty()) << member;
                granted.insert(permission->commands_allow.begin(),
                               permission->commands_allow.end());
            }
        }
        EXPECT_EQ(granted.size(), figures.default_commands);
    }
}

// Every permission but the opener's scope-only one is `allow-c` or `deny-c` for one command `c`,
// written with dashes, and each defined command has both.
TEST(AclManifests, EachCommandHasAnAllowAndADenyPermission) {
    for (const Manifest& manifest : runtime::acl::builtin_manifests()) {
        std::set<std::string> allowed;
        std::set<std::string> denied;
        for (const Permission& permission : manifest.permissions) {
            if (permission.identifier == "allow-default-urls")
                continue;
            // Any other prefix is treated as a deny permission and then fails the identifier check
            // below, so an unexpected name does not slip by.
            const bool allow = permission.identifier.starts_with("allow-");
            const runtime::acl::Names commands =
                allow ? permission.commands_allow : permission.commands_deny;
            // Fatal, because front() is called on this list further down.
            ASSERT_EQ(commands.size(), 1U) << manifest.key << ":" << permission.identifier;
            EXPECT_TRUE((allow ? permission.commands_deny : permission.commands_allow).empty());
            EXPECT_TRUE(permission.scope.allow.empty() && permission.scope.deny.empty());

            // Commands use underscores and identifiers dashes: "set_title" becomes "set-title",
            // and the expected identifier "allow-set-title".
            std::string dashed(commands.front());
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            EXPECT_EQ(permission.identifier, (allow ? "allow-" : "deny-") + dashed);
            (allow ? allowed : denied).insert(std::string(commands.front()));
        }
        // Equal sets mean that no command has only one of the two permissions. A manifest without
        // permissions, such as "core", passes with two empty sets.
        EXPECT_EQ(allowed, denied) << manifest.key;
    }

    const Manifest* window = find_manifest("core:window");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->permission("allow-set-title"), nullptr);
    EXPECT_EQ(strings(window->permission("allow-set-title")->commands_allow),
              std::vector<std::string>{"set_title"});
    EXPECT_EQ(strings(window->permission("deny-set-title")->commands_deny),
              std::vector<std::string>{"set_title"});
    // Lookup is by the exact identifier: neither the underscore spelling nor the bare command name
    // finds anything.
    EXPECT_EQ(window->permission("allow-set_title"), nullptr);
    EXPECT_EQ(window->permission("set-title"), nullptr);
}

TEST(AclManifests, CoreDefaultGathersTheNineCoreDefaultsInOrder) {
    const Manifest* core = find_manifest("core");
    ASSERT_NE(core, nullptr);
    // Compared as a sequence, so a reordered default set fails even with the same members.
    EXPECT_EQ(strings(core->default_set.permissions),
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(AclManifests, OpenerDefaultsAndItsAddressScope) {
    const Manifest* opener = find_manifest("opener");
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(strings(opener->default_set.permissions),
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));

    const Permission* urls = opener->permission("allow-default-urls");
    ASSERT_NE(urls, nullptr);
    // This permission grants no command by itself; it only contributes scope entries.
    EXPECT_TRUE(urls->commands_allow.empty());
    EXPECT_TRUE(urls->commands_deny.empty());
    // Scope entries are kept as JSON text and compared as such, so a change in spacing alone would
    // fail here.
    EXPECT_EQ(strings(urls->scope.allow),
              (std::vector<std::string>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                        R"({"url":"http://*"})", R"({"url":"https://*"})"}));
    EXPECT_TRUE(urls->scope.deny.empty());
    // The permission exists but is absent from the default set above, so opening paths has to be
    // granted separately.
    ASSERT_NE(opener->permission("allow-open-path"), nullptr);
}

}  // namespace
