// Whole-text wildcard patterns, as label and address patterns use them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/acl.hpp"

namespace {

struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

TEST(AclWildcard, MatchesTheWholeTextCaseSensitively) {
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"", "", true},
        {"", "x", false},
        {"*", "", true},
        {"*", "/", true},
        {"*", "any/path?with=query#and-fragment", true},
        {"**", "x", true},
        {"mailto:*", "mailto:", true},
        {"mailto:*", "mailto:someone@example.com", true},
        {"mailto:*", "MAILTO:someone@example.com", false},
        {"mailto:*", "mailto", false},
        {"tel:*", "tel:+1-555-0100", true},
        {"https://*", "https://example.com/a/b?c=d", true},
        {"https://*", "HTTPS://x", false},
        {"https://*", "http://example.com/", false},
        {"https://*", "file:///etc/passwd", false},
        {"https://*", " https://x", false},
        {"http://*", "https://x", false},
        {"panel-*", "panel-", true},
        {"*.example.com", "app.example.com", true},
        {"*.example.com", "example.com", false},
        {"a*a", "a", false},  // head and tail may not share a character
        {"a*a", "aa", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "a-b-b-c", true},
        {"a*b*c", "acb", false},
        {"*ab*ab*", "xabyab", true},
        {"*ab*ab*", "xab", false},
        {"*aab*", "aaab", true},  // the piece starts one character after a false start
        {"*abcabd*", "abcabcabd", true},
        {"*abab*", "abaabab", true},
        {"*a**b*", "a", false},  // an empty piece between stars stands for nothing
        {"*a**b*", "xaby", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::acl::wildcard_match(c.pattern, c.text), c.matches)
            << '"' << c.pattern << "\" vs \"" << c.text << '"';
    }
}

// Many stars against a long near-miss: a backtracking matcher would never finish.
TEST(AclWildcard, ManyStarsAgainstALongTextStayCheap) {
    const std::string text(200000, 'a');
    EXPECT_FALSE(runtime::acl::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(runtime::acl::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
    const std::string long_piece = "*" + std::string(100, 'a') + "b*";
    EXPECT_FALSE(runtime::acl::wildcard_match(long_piece, text));
    EXPECT_TRUE(runtime::acl::wildcard_match(long_piece, text + "b"));
}

}  // namespace
