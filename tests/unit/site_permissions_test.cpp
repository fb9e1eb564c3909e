// Which permission requests are put to the user, and the answers kept in the profile.
#include "runtime/site_permissions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace runtime {
namespace {

constexpr std::string_view kOwn = "https://app.zemtora.com";

TEST(SitePermissions, OnlyTheWindowsOwnOriginIsAskedAndAnswersAreRemembered) {
    SitePermissions store;
    store.remember(kOwn, Permission::Camera, true);
    store.remember(kOwn, Permission::Location, false);
    struct Case {
        std::string_view requester;
        Permission permission;
        PermissionAnswer answer;
    };
    const Case cases[] = {
        {kOwn, Permission::Notifications, PermissionAnswer::Ask},
        {kOwn, Permission::Camera, PermissionAnswer::Allow},
        {kOwn, Permission::Location, PermissionAnswer::Deny},
        {"https://evil.example", Permission::Notifications, PermissionAnswer::Deny},
        {"https://evil.example", Permission::Camera, PermissionAnswer::Deny},
        {"https://app.zemtora.com:444", Permission::Camera, PermissionAnswer::Deny},
        {"http://app.zemtora.com", Permission::Camera, PermissionAnswer::Deny},
        {"", Permission::Camera, PermissionAnswer::Deny},
        {"null", Permission::Camera, PermissionAnswer::Deny},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_permission(store, c.requester, kOwn, c.permission), c.answer)
            << c.requester;
    }
    EXPECT_EQ(decide_permission(store, "null", "null", Permission::Camera), PermissionAnswer::Deny);
}

TEST(SitePermissions, FileRoundTripsAtomicallyAndSkipsWhatItDoesNotUnderstand) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zemtora-permissions-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const auto file = folder / "profile" / "site-permissions";
    SitePermissions store(file);
    ASSERT_TRUE(store.load().ok()) << "a missing file is an empty store";
    EXPECT_EQ(store.size(), 0U);
    store.remember(kOwn, Permission::Notifications, true);
    store.remember(kOwn, Permission::Microphone, false);
    store.remember(kOwn, Permission::Notifications, false);          // the later answer wins
    store.remember("https://bad origin", Permission::Camera, true);  // a space: never stored
    ASSERT_TRUE(store.save().ok());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));

    SitePermissions again(file);
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(
        again.serialize(),
        "deny microphone https://app.zemtora.com\ndeny notifications https://app.zemtora.com\n");

    again.parse(
        "allow camera https://a.example\nmaybe camera https://b.example\nallow teleport "
        "https://c.example\n"
        "garbage\n\nallow location\nallow location https://d.example");
    EXPECT_EQ(again.serialize(),
              "allow camera https://a.example\nallow location https://d.example\n");
    std::filesystem::remove_all(folder);
}

TEST(SitePermissions, StaysBoundedWhateverPagesOrTheFileHold) {
    SitePermissions store;
    for (std::size_t i = 0; i < SitePermissions::kMaxEntries + 50; ++i) {
        store.remember("https://site" + std::to_string(i) + ".example", Permission::Camera, true);
    }
    EXPECT_EQ(store.size(), SitePermissions::kMaxEntries);
    EXPECT_FALSE(store.remembered("https://site0.example", Permission::Camera))
        << "the oldest answer goes first";
    EXPECT_TRUE(store.remembered("https://site300.example", Permission::Camera));

    store.remember(std::string(SitePermissions::kMaxOriginLength + 1, 'a'), Permission::Camera,
                   true);
    EXPECT_FALSE(store.remembered(std::string(SitePermissions::kMaxOriginLength + 1, 'a'),
                                  Permission::Camera));

    std::string huge;
    while (huge.size() < 4 * SitePermissions::kMaxFileBytes)
        huge += "allow camera https://x" + std::to_string(huge.size()) + ".example\n";
    store.parse(huge);
    EXPECT_LE(store.serialize().size(), SitePermissions::kMaxFileBytes);
    EXPECT_LE(store.size(), SitePermissions::kMaxEntries);
}

}  // namespace
}  // namespace runtime
