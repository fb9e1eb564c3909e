// The portable parts of the browser conveniences: the key and button map, the spelling
// languages taken from the locale, the text shown for a hovered link, and which links leave the
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/browsing/link_status.hpp"
#include "features/browsing/outside_links.hpp"
#include "features/browsing/page_keys.hpp"
#include "features/browsing/spell_languages.hpp"

namespace {

using namespace runtime::browsing;

TEST(PageKeys, MapsExactlyTheBrowserShortcuts) {
    struct Case {
        Key key;
        unsigned modifiers;
        PageCommand command;
    };
    // The modifiers must match as a whole set, not just include the right one. Ctrl+F finds, but
    // Ctrl+Shift+F and Ctrl+Super+F do nothing. F5 and R differ: F5 reloads on its own and R needs
    // Ctrl, and a further Shift, or Ctrl with F5, turns the reload into one that bypasses the
    // cache.
    const Case cases[] = {
        {Key::f5, kNoModifier, PageCommand::reload},
        {Key::r, kCtrl, PageCommand::reload},
        {Key::f5, kShift, PageCommand::reload_bypassing_cache},
        {Key::f5, kCtrl, PageCommand::reload_bypassing_cache},
        {Key::r, kCtrl | kShift, PageCommand::reload_bypassing_cache},
        {Key::f, kCtrl, PageCommand::find},
        {Key::p, kCtrl, PageCommand::print},
        {Key::left, kAlt, PageCommand::back},
        {Key::right, kAlt, PageCommand::forward},
        // Near misses do nothing: the page or the engine keeps them.
        {Key::r, kNoModifier, PageCommand::none},
        {Key::r, kCtrl | kAlt, PageCommand::none},
        {Key::f, kCtrl | kShift, PageCommand::none},
        {Key::f, kCtrl | kSuper, PageCommand::none},
        {Key::left, kNoModifier, PageCommand::none},
        {Key::left, kAlt | kShift, PageCommand::none},
        {Key::right, kCtrl, PageCommand::none},
        {Key::p, kCtrl | kShift, PageCommand::none},
        {Key::f5, kAlt, PageCommand::none},
        {Key::other, kCtrl, PageCommand::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command_for_key(c.key, c.modifiers), c.command)
            << "key " << static_cast<int>(c.key) << " modifiers " << c.modifiers;
    }
}

TEST(PageKeys, BackAndForwardMouseButtons) {
    EXPECT_EQ(command_for_button(8), PageCommand::back);
    EXPECT_EQ(command_for_button(9), PageCommand::forward);
    // The numbers include 10, just past the pair, so that a range check that is too wide would
    // show.
    for (unsigned button : {1U, 2U, 3U, 4U, 5U, 10U})
        EXPECT_EQ(command_for_button(button), PageCommand::none) << button;
}

TEST(SpellLanguages, FromLocaleNames) {
    using List = std::vector<std::string>;
    struct Case {
        List locale;
        List expected;
    };
    // The encoding and the "@" part are cut off and repeats dropped, so "de_AT.UTF-8" and "de_AT"
    // give one entry. A bare language is dropped once a regional form of it has been taken, as
    // "de" after "de_AT", but "pt" ahead of "pt_BR" stays. "C" and "POSIX" name no language, and
    // en_US steps in only when nothing else is left. The list stops at four entries.
    const Case cases[] = {
        {{"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de_AT"}},
        {{"en_GB.UTF-8", "en_GB", "en", "fr_FR", "fr", "C"}, {"en_GB", "fr_FR"}},
        {{"sr_RS@latin", "sr_RS", "sr"}, {"sr_RS"}},
        {{"pt", "pt_BR"}, {"pt", "pt_BR"}},
        {{"C"}, {"en_US"}},
        {{"POSIX", "C.UTF-8"}, {"en_US"}},
        {{}, {"en_US"}},
        // Odd names from the environment are skipped, not passed on to the engine.
        {{"../../etc/passwd", "en US", "", "nl_NL"}, {"nl_NL"}},
        {{"a", "b", "c", "d", "e", "f"}, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        // front() on an empty list is undefined, and one of the cases is an empty list.
        EXPECT_EQ(spell_languages(c.locale), c.expected)
            << (c.locale.empty() ? "" : c.locale.front());
    }
}

TEST(LinkStatus, ShowsPlainAddressesAndNothingForScripts) {
    EXPECT_EQ(link_status_text("https://example.com/a?b=c#d"), "https://example.com/a?b=c#d");
    EXPECT_EQ(link_status_text("mailto:someone@example.com"), "mailto:someone@example.com");
    EXPECT_EQ(link_status_text("https://example.com/\xC3\xA9t\xC3\xA9"),
              "https://example.com/\xC3\xA9t\xC3\xA9");
    // The scheme is recognised in any letter case, after leading spaces, and with tabs or newlines
    // inside it, because browsers drop those characters when they read an address and would still
    // run the script.
    for (const char* script : {"javascript:alert(1)", "JavaScript:void(0)", "  javascript:x",
                               "java\tscript:x", "\njava\nscript:x"}) {
        EXPECT_EQ(link_status_text(script), std::nullopt) << script;
    }
    EXPECT_EQ(link_status_text(""), std::nullopt);
    // Only the scheme counts; the same word in a host name is an ordinary address.
    EXPECT_EQ(link_status_text("https://javascript.example/"), "https://javascript.example/");
}

TEST(LinkStatus, ReplacesControlsAndBrokenBytesAndShortensLongAddresses) {
    // Each control character becomes one U+FFFD, including U+0085, which takes two bytes. Once the
    // escape character is gone, "[31m" is plain text and stays.
    EXPECT_EQ(link_status_text("https://a/\n\x1b[31m\xC2\x85x"),
              "https://a/\xEF\xBF\xBD\xEF\xBF\xBD[31m\xEF\xBF\xBDx");
    // FF can never start a character and C3 lacks its second byte, so each gives one replacement,
    // even at the very end of the text.
    EXPECT_EQ(link_status_text("https://a/\xFF\xC3"), "https://a/\xEF\xBF\xBD\xEF\xBF\xBD");
    // A surrogate, an overlong slash and U+FEFF are not shown as they are.
    EXPECT_EQ(link_status_text("https://a/\xED\xA0\x80"
                               "b"),
              "https://a/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    // C0 cannot begin a valid sequence and AF is only a continuation byte, so the pair gives two
    // replacements and never a "/".
    EXPECT_EQ(link_status_text("https://a/\xC0\xAF"
                               "b"),
              "https://a/\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    // U+FEFF has no width, so left in place it would make this host look like example.com.
    EXPECT_EQ(link_status_text("https://exa\xEF\xBB\xBFmple.com/"),
              "https://exa\xEF\xBF\xBDmple.com/");
    // A right-to-left override would show "txt.exe" as "exe.txt". These texts carry the
    // characters on purpose: they are what the function must take out.
    // NOLINTBEGIN(misc-misleading-bidirectional)
    EXPECT_EQ(link_status_text("https://a/\xE2\x80\xAEtxt.exe"), "https://a/\xEF\xBF\xBDtxt.exe");
    // U+2066 starts an isolated left-to-right run and U+200F is a right-to-left mark; both are
    // invisible and affect the order in which text is shown.
    EXPECT_EQ(link_status_text("https://a/\xE2\x81\xA6x\xE2\x80\x8F"),
              "https://a/\xEF\xBF\xBDx\xEF\xBF\xBD");
    // NOLINTEND(misc-misleading-bidirectional)
    EXPECT_EQ(link_status_text("https://a/\xE2\x80\x94"),
              "https://a/\xE2\x80\x94");  // an em dash stays

    const std::string exact = "https://example.com/" + std::string(kMaxLinkStatusChars - 20, 'a');
    EXPECT_EQ(link_status_text(exact), exact);

    // The shortest of these is 25 characters over the limit, counting the start and "/end". The
    // longest, 20 million, checks that a huge address still gives a short text.
    for (std::size_t length :
         {kMaxLinkStatusChars + 1, std::size_t{5000}, std::size_t{20'000'000}}) {
        const std::string address = "https://example.com/" + std::string(length, 'x') + "/end";
        const auto shown = link_status_text(address);
        ASSERT_TRUE(shown) << length;
        // The cut is made in the middle: the host at the start and the end of the path both stay
        // readable.
        EXPECT_EQ(shown->rfind("https://example.com/", 0), 0U) << length;
        EXPECT_EQ(shown->substr(shown->size() - 4), "/end") << length;
        EXPECT_NE(shown->find("\xE2\x80\xA6"), std::string::npos) << length;
        // The limit counts characters, not bytes. The result has kMaxLinkStatusChars - 1 ASCII
        // characters and one ellipsis, which makes it two bytes longer than the limit.
        EXPECT_EQ(shown->size(), kMaxLinkStatusChars - 1 + 3)
            << length;  // ASCII plus a 3-byte ellipsis
    }
    // Shortening never splits a character.
    std::string wide = "https://example.com/";
    // 200 characters of three bytes each, after 20 of one byte: 620 bytes, but only 220
    // characters.
    for (int i = 0; i < 200; ++i)
        wide += "\xE2\x82\xAC";  // the euro sign
    const auto shown = link_status_text(wide);
    ASSERT_TRUE(shown);
    // A cut inside a euro sign would leave broken bytes, and a second pass would replace them with
    // U+FFFD and so change the text. It also shows that a shortened text is not shortened again.
    EXPECT_EQ(*shown, link_status_text(*shown));  // valid UTF-8 passes through untouched
}

TEST(OutsideLinks, OnlyTheUserSendsANavigationToAnotherProgram) {
    using enum NavigationOutside;
    struct Case {
        Navigation navigation;
        NavigationOutside expected;
    };
    // The two flags are the user's gesture and a redirect. An address for another program is
    // offered only with a gesture and no redirect; without the gesture it is refused. With a
    // redirect the answer is "stays", even though the user clicked. For schemes the window
    // handles, and for text that is no address, the flags make no difference. Schemes match in any
    // letter case, as "TEL:" shows.
    const Case cases[] = {
        {{"mailto:someone@example.com", true, false}, offer},
        {{"TEL:+15550100", true, false}, offer},
        {{"zoommtg://example.com/join?x=1", true, false}, offer},
        // A script alone opens no other program, nor does a server's redirect get past the
        // window's own rules.
        {{"mailto:someone@example.com", false, false}, refuse},
        {{"mailto:someone@example.com", true, true}, stays},
        // What the window shows itself stays with it, whoever asked.
        {{"https://example.com/", true, false}, stays},
        {{"http://example.com/", false, false}, stays},
        {{"app://localhost/index.html", true, false}, stays},
        {{"about:blank", true, false}, stays},
        {{"data:text/html,x", true, false}, stays},
        {{"blob:https://example.com/1", true, false}, stays},
        {{"javascript:void(0)", true, false}, stays},
        {{"file:///etc/passwd", true, false}, stays},
        {{"not an address", true, false}, stays},
        {{"", true, false}, stays},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(navigation_outside(c.navigation, "app"), c.expected)
            << c.navigation.target << " gesture " << c.navigation.user_gesture << " redirect "
            << c.navigation.redirect;
    }
}

TEST(OutsideLinks, OpenLinkLeavesTheWindowForOtherOriginsAndOtherPrograms) {
    struct Case {
        const char* link;
        bool outside;
    };
    // Web links are compared by origin: scheme, host and port. Letter case in the host and the
    // default port 443 make no difference, while port 8443, plain http or a subdomain is another
    // origin. The app scheme is outside here because the page itself is on https. Scripts, about,
    // data, blob and file links, and text that is no address, do not count as outside.
    const Case cases[] = {
        {"https://app.example.com/inbox", false},
        {"https://APP.example.com:443/inbox?x#y", false},
        {"https://example.com/", true},
        {"https://app.example.com:8443/", true},
        {"http://app.example.com/", true},
        {"https://help.app.example.com/", true},
        {"mailto:someone@example.com", true},
        {"tel:+15550100", true},
        {"app://localhost/index.html", true},
        {"javascript:void(0)", false},
        {"about:blank", false},
        {"data:text/html,x", false},
        {"blob:https://example.com/1", false},
        {"file:///etc/passwd", false},
        {"not an address", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opens_link_outside(c.link, "https://app.example.com/", "app"), c.outside)
            << c.link;
    }
    EXPECT_FALSE(opens_link_outside("app://localhost/links.html", "app://localhost/", "app"));
    EXPECT_TRUE(opens_link_outside("https://example.com/", "app://localhost/", "app"));
}

}  // namespace
