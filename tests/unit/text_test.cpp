// The shared text handling: UTF-8, percent-decoding, invisible characters, base64, reason phrases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/base64.hpp"
#include "text/invisible.hpp"
#include "text/percent.hpp"
#include "text/reason_phrase.hpp"
#include "text/utf8.hpp"

namespace runtime::text {
namespace {

// Feeds tables of input and expected output to small text functions, with the weight on malformed
// input and on values at the edge of a range. The decoders differ in how they treat bad input:
// lossy UTF-8 puts in kR, percent-decoding leaves the text as it stands, and base64 refuses the
// whole string.
constexpr const char* kR = "\xEF\xBF\xBD";  // U+FFFD

TEST(Text, Utf8StrictAndLossy) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    const std::string r = kR;
    // The number of replacements depends on how far a sequence is well formed. After ED only 80 to
    // 9F may follow, so in ED A0 80 the lead fails alone and both other bytes are stray: three
    // replacements. E2 82 is a proper start that merely ends early, so it gives one.
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", true,  // U+D7FF, U+E000, U+10FFFF
         "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
        // Surrogates, high and low: one replacement per byte, as a browser decodes them.
        {"a\xED\xA0\x80z", false, "a" + r + r + r + "z"},
        {"\xED\xBF\xBF", false, r + r + r},
        // Overlong forms and a lead that is never valid.
        {"\xC0\xAF", false, r + r},
        {"\xE0\x80\xAF", false, r + r + r},
        {"\xF0\x8F\xBF\xBF", false, r + r + r + r},
        // Past U+10FFFF.
        {"\xF4\x90\x80\x80", false, r + r + r + r},
        {"\xF5\x80", false, r + r},
        // A truncated sequence is one replacement, then what follows.
        {"\xE2\x82x", false, r + "x"},
        {"\xF0\x9F\x98", false, r},
        {"\x80x", false, r + "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
    }
    // Decoding starts at offset 1, past the x; the length counts the sequence's own three bytes,
    // so the next character would start at offset 4.
    const Utf8Step euro = decode_utf8("x\xE2\x82\xAC", 1);
    EXPECT_TRUE(euro.valid);
    EXPECT_EQ(euro.code, U'\u20AC');
    EXPECT_EQ(euro.length, 3U);
}

TEST(Text, PercentDecode) {
    // In "%%41" the first percent sign is not followed by two hex digits and stays, then %41
    // becomes A.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"}, {"%2f%2F", "//"}, {"%00", std::string(1, '\0')}, {"%FF", "\xFF"},
        {"100%", "100%"}, {"%4", "%4"},     {"%zz%4g", "%zz%4g"},          {"%%41", "%A"},
        {"%41%", "A%"},   {"%2541", "%41"},  // decoded once only
    };
    for (const auto& [encoded, decoded] : cases)
        EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

TEST(Text, InvisibleControls) {
    for (const char32_t code : {0x00U, 0x1FU, 0x7FU, 0x80U, 0x9FU, 0x200EU, 0x200FU, 0x202AU,
                                0x202EU, 0x2066U, 0x2069U, 0xFEFFU}) {
        EXPECT_TRUE(is_invisible_control(code)) << std::hex << static_cast<std::uint32_t>(code);
    }
    // Many of these sit right beside a refused range: 0x2065 and 0x206A enclose 0x2066 to 0x2069.
    for (const char32_t code : {0x20U, 0x41U, 0x7EU, 0xA0U, 0xE9U, 0x2014U, 0x2029U, 0x202FU,
                                0x2065U, 0x206AU, 0xFFFDU}) {
        EXPECT_FALSE(is_invisible_control(code)) << std::hex << static_cast<std::uint32_t>(code);
    }
}

TEST(Text, Base64RoundTripsAndRefusesWhatIsNotBase64) {
    const std::pair<std::string, std::string> encoded[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : encoded) {
        EXPECT_EQ(base64_encode(bytes), text);
        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE(base64_decode(text, &decoded)) << text;
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
        // With a null output the text is only checked, and the verdict must be the same.
        EXPECT_TRUE(base64_decode(text, nullptr)) << text;
    }
    // Padding is required and may only end the text, and spaces are not skipped.
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zm=v", "Zm 9v"}) {
        std::vector<std::uint8_t> decoded;
        EXPECT_FALSE(base64_decode(bad, &decoded)) << bad;
        EXPECT_FALSE(base64_decode(bad, nullptr)) << bad;
    }
}

TEST(Text, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(403), "Forbidden");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase(299), "");
}

}  // namespace
}  // namespace runtime::text
