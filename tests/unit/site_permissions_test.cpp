// Which permission requests are put to the user, and the answers kept in the profile.
#include "runtime/site_permissions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace runtime {
namespace {

// Checks a store of yes and no answers, each kept under the requesting origin, the top-level
// origin and the permission. Answers enter through remember or parse, decide_permission turns them
// into Allow, Deny or Ask, and save and load carry them through a file in the text form that
// serialize gives. What load finds also governs whether a later save may write. The first and last
// tests use a store without a file.
constexpr std::string_view kOwn = "https://app.zemtora.com";

constexpr std::string_view kOther = "https://meet.zemtora.com";
constexpr std::string_view kEmbedded = "embedded.example";

TEST(SitePermissions, AnswersBelongToTheOriginThatAskedInThePageItAskedIn) {
    SitePermissions store;
    store.remember(kOwn, kOwn, Permission::Camera, true);
    store.remember(kOwn, kOwn, Permission::Location, false);
    store.remember(kEmbedded, kOwn, Permission::StorageAccess, true);
    struct Case {
        std::string_view requesting, top;
        Permission permission;
        PermissionAnswer answer;
    };
    // No stored answer means Ask, but an empty or "null" origin on either side means Deny, so such
    // a request never becomes a question. "null" is how browsers write an opaque origin.
    const Case cases[] = {
        {kOwn, kOwn, Permission::Notifications, PermissionAnswer::Ask},
        {kOwn, kOwn, Permission::Camera, PermissionAnswer::Allow},
        {kOwn, kOwn, Permission::Location, PermissionAnswer::Deny},
        // Another top-level origin of the app is asked about in its own right.
        {kOther, kOther, Permission::Camera, PermissionAnswer::Ask},
        // An embedded site's Allow holds in the page it was given in, and nowhere else; another
        // embedded site gets its own question.
        {kEmbedded, kOwn, Permission::StorageAccess, PermissionAnswer::Allow},
        {kEmbedded, kOther, Permission::StorageAccess, PermissionAnswer::Ask},
        {"other.example", kOwn, Permission::StorageAccess, PermissionAnswer::Ask},
        {"", kOwn, Permission::Camera, PermissionAnswer::Deny},
        {"null", kOwn, Permission::Camera, PermissionAnswer::Deny},
        {kOwn, "", Permission::Camera, PermissionAnswer::Deny},
        {kOwn, "null", Permission::Camera, PermissionAnswer::Deny},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_permission(store, c.requesting, c.top, c.permission), c.answer)
            << c.requesting << " in " << c.top;
    }

    // The answers of one site can be listed and reset one by one.
    const auto listed = store.answers_for(kOwn);
    // Answers are listed by top-level origin, so the embedded site's answer counts here too. The
    // index below needs all three, hence the assertion.
    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[2].requesting, kEmbedded);
    EXPECT_TRUE(store.answers_for("https://elsewhere.example").empty());
    store.forget(kOwn, kOwn, Permission::Camera);
    EXPECT_EQ(decide_permission(store, kOwn, kOwn, Permission::Camera), PermissionAnswer::Ask);
    EXPECT_EQ(store.answers_for(kOwn).size(), 2U);
}

TEST(SitePermissions, FileRoundTripsAtomicallyAndKeepsWhatItDoesNotUnderstand) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zemtora-permissions-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // The profile folder does not exist yet, so save has to create it.
    const auto file = folder / "profile" / "site-permissions";
    SitePermissions store(file);
    ASSERT_TRUE(store.load().ok()) << "a missing file is an empty store";
    EXPECT_EQ(store.size(), 0U);
    store.remember(kOwn, kOwn, Permission::Notifications, true);
    store.remember(kOwn, kOwn, Permission::Microphone, false);
    store.remember(kOwn, kOwn, Permission::Notifications, false);          // the later answer wins
    // Spaces separate the fields of a line in the file, so an origin holding one could not be read
    // back as a single field.
    store.remember("https://bad origin", kOwn, Permission::Camera, true);  // a space: never stored
    ASSERT_TRUE(store.save().ok());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));

    // A second store on the same path knows only what reached the disk.
    SitePermissions again(file);
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.serialize(),
              "site-permissions 2\n"
              "deny microphone https://app.zemtora.com https://app.zemtora.com\n"
              "deny notifications https://app.zemtora.com https://app.zemtora.com\n");

    // Lines it does not understand are not used, and not lost either.
    again.parse(
        "site-permissions 2\nallow camera https://a.example https://a.example\n"
        "maybe camera https://b.example https://b.example\nallow teleport https://c.example x\n"
        "garbage\n\nallow location https://d.example\n"
        "allow location e.example https://d.example");
    // Parsing replaces the earlier answers. Of the six non-blank lines after the version line two
    // are understood, the last of them without a closing newline.
    EXPECT_EQ(again.size(), 2U);
    EXPECT_EQ(again.remembered("e.example", "https://d.example", Permission::Location), true);
    // Understood answers come first, then the four other lines in their old order; the blank line
    // is dropped.
    EXPECT_EQ(again.serialize(),
              "site-permissions 2\n"
              "allow camera https://a.example https://a.example\n"
              "allow location e.example https://d.example\n"
              "maybe camera https://b.example https://b.example\n"
              "allow teleport https://c.example x\ngarbage\nallow location https://d.example\n");

    // A file of the first version (no version line, the page's own origin) is read as such.
    again.parse("allow notifications https://app.zemtora.com\n");
    // The single origin serves as both requesting and top-level origin. Under a version 2 line the
    // same short form is not understood, as the d.example line above shows.
    EXPECT_EQ(again.remembered(kOwn, kOwn, Permission::Notifications), true);

    // A file of another version is neither used nor overwritten.
    { std::ofstream(file) << "site-permissions 3\nsomething new\n"; }
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.size(), 0U);
    again.remember(kOwn, kOwn, Permission::Camera, true);
    // The refusal from load outlasts the new answer: it stays in memory, and save reports failure
    // instead of replacing the file.
    EXPECT_FALSE(again.save().ok());
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "site-permissions 3\nsomething new\n");
    std::filesystem::remove_all(folder);
}

TEST(SitePermissions, StaysBoundedWhateverPagesOrTheFileHold) {
    SitePermissions store;
    for (std::size_t i = 0; i < SitePermissions::kMaxEntries + 50; ++i) {
        const std::string site = "https://site" + std::to_string(i) + ".example";
        store.remember(site, site, Permission::Camera, true);
    }
    EXPECT_EQ(store.size(), SitePermissions::kMaxEntries);
    EXPECT_FALSE(
        store.remembered("https://site0.example", "https://site0.example", Permission::Camera))
        << "the oldest answer goes first";
    // Fifty answers too many push out site0 to site49. Site300 is stored only while kMaxEntries is
    // above 250, so a lower limit needs another number here.
    EXPECT_TRUE(
        store.remembered("https://site300.example", "https://site300.example", Permission::Camera));

    const std::string too_long(SitePermissions::kMaxOriginLength + 1, 'a');
    store.remember(too_long, kOwn, Permission::Camera, true);
    EXPECT_FALSE(store.remembered(too_long, kOwn, Permission::Camera));

    std::string huge;
    // The growing length goes into each host name, so no two lines name the same origin and none
    // replaces another.
    while (huge.size() < 4 * SitePermissions::kMaxFileBytes)
        huge += "allow camera https://x" + std::to_string(huge.size()) + ".example " +
                std::string(kOwn) + "\n";
    store.parse("site-permissions 2\n" + huge);
    EXPECT_LE(store.serialize().size(), SitePermissions::kMaxFileBytes);
    EXPECT_LE(store.size(), SitePermissions::kMaxEntries);
}

}  // namespace
}  // namespace runtime
