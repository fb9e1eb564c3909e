// The greet command as a page sees it: every reply and error text.
#include "greet.hpp"

#include <gtest/gtest.h>

#include "captured_answer.hpp"
#include "runtime/invocation.hpp"

namespace {

// Runs the handler once; returns whether it took the command, and what it answered.
std::pair<bool, test_support::CapturedAnswer> call(std::string command, runtime::Payload payload) {
    // Declared before the invocation so that it outlives it: the reply handed to the invocation
    // reports into this object.
    test_support::CapturedAnswer answer;
    runtime::Invocation invocation{command, std::move(payload), answer.reply(command), {}, {}, {}};
    const bool handled = zemtora::greet_handler(invocation);
    // Returning false means the command was not taken, so its reply must still be unused. This has
    // to be asked while the invocation is alive.
    if (!handled) {
        EXPECT_TRUE(invocation.reply.pending()) << "a declined command must not be answered";
    }
    // Holds for both outcomes: a declined command leaves the count at 0, a handled one brings it
    // to 1.
    EXPECT_LE(answer.count, 1) << "answered twice";
    return {handled, answer};
}

// Shared by five payloads with no value under `name`: an empty object, the key in another case, an
// array, null and a bare string.
const std::string kMissing =
    "invalid args `name` for command `greet`: command greet missing required key name";
std::string wrong_type(const std::string& description) {
    return "invalid args `name` for command `greet`: invalid type: " + description +
           ", expected a borrowed string";
}

TEST(Greet, AnswersWithTheGreeting) {
    // An empty name is accepted, and spaces, markup, quotes and line breaks come back as sent: the
    // greeting neither trims nor escapes.
    const std::pair<const char*, const char*> cases[] = {
        {"Ann", "Hello, Ann! You've been greeted from C++!"},
        {"", "Hello, ! You've been greeted from C++!"},
        {"  <b>Zoë</b> \"x\"\n", "Hello,   <b>Zoë</b> \"x\"\n! You've been greeted from C++!"},
    };
    for (const auto& [name, expected] : cases) {
        // The extra key shows that arguments the command does not know are ignored.
        const auto [handled, answer] = call("greet", nlohmann::json{{"name", name}, {"other", 1}});
        EXPECT_TRUE(handled);
        ASSERT_EQ(answer.count, 1);
        EXPECT_TRUE(answer.response.ok);
        EXPECT_EQ(answer.response.value, expected);
    }
}

TEST(Greet, RejectsBadArgumentsWithExactTexts) {
    // The type named in the text follows how the JSON value is stored: 2.0 stays a floating point
    // `2.0`, not integer `2`, and 18446744073709551615, too large for a signed 64-bit integer,
    // must not turn negative. Floats are written without an exponent, so 1e21 becomes a 1 with 21
    // zeros and `.0`.
    const std::vector<std::pair<runtime::Payload, std::string>> cases = {
        {nlohmann::json::object(), kMissing},
        {nlohmann::json{{"Name", "Ann"}}, kMissing},
        {nlohmann::json::array({"Ann"}), kMissing},
        {nlohmann::json(), kMissing},
        {nlohmann::json("Ann"), kMissing},
        {nlohmann::json{{"name", nullptr}}, wrong_type("null")},
        {nlohmann::json{{"name", true}}, wrong_type("boolean `true`")},
        {nlohmann::json{{"name", false}}, wrong_type("boolean `false`")},
        {nlohmann::json{{"name", 5}}, wrong_type("integer `5`")},
        {nlohmann::json{{"name", -12}}, wrong_type("integer `-12`")},
        {nlohmann::json{{"name", 18446744073709551615ULL}},
         wrong_type("integer `18446744073709551615`")},
        {nlohmann::json{{"name", 1.5}}, wrong_type("floating point `1.5`")},
        {nlohmann::json{{"name", 2.0}}, wrong_type("floating point `2.0`")},
        {nlohmann::json{{"name", 0.1}}, wrong_type("floating point `0.1`")},
        {nlohmann::json{{"name", -0.0}}, wrong_type("floating point `-0.0`")},
        {nlohmann::json{{"name", 1e21}}, wrong_type("floating point `1000000000000000000000.0`")},
        {nlohmann::json{{"name", 1e-7}}, wrong_type("floating point `0.0000001`")},
        {nlohmann::json{{"name", nlohmann::json::array()}}, wrong_type("sequence")},
        {nlohmann::json{{"name", nlohmann::json::object()}}, wrong_type("map")},
        {runtime::Bytes{'A', 'n', 'n'},
         "invalid args `name` for command `greet`: command greet expected a value for key name but "
         "the IPC call "
         "used a bytes payload"},
    };
    // A bad argument still counts as handled: the command was taken and answered once, with an
    // error.
    for (const auto& [payload, expected] : cases) {
        const auto [handled, answer] = call("greet", payload);
        EXPECT_TRUE(handled);
        ASSERT_EQ(answer.count, 1);
        EXPECT_FALSE(answer.response.ok);
        EXPECT_EQ(answer.response.value, expected);
    }
}

TEST(Greet, FloatsFromJsonTextKeepTheirShortestForm) {
    // The extremes are written out in full: the largest double has 309 digits before the point (17
    // digits, then 292 zeros), and the smallest has 323 zeros after it before the 5.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {R"({"name":1.5})", "1.5"},
             {R"({"name":5.0})", "5.0"},
             {R"({"name":3.14159})", "3.14159"},
             {R"({"name":1e2})", "100.0"},
             {R"({"name":-2.5e-3})", "-0.0025"},
             {R"({"name":123456.789})", "123456.789"},
             {R"({"name":0.30000000000000004})", "0.30000000000000004"},
             {R"({"name":1.7976931348623157e308})",
              "17976931348623157" + std::string(292, '0') + ".0"},
             {R"({"name":5e-324})", "0." + std::string(323, '0') + "5"}}) {
        const auto [handled, answer] = call("greet", nlohmann::json::parse(text));
        EXPECT_EQ(answer.response.value, wrong_type("floating point `" + expected + "`")) << text;
    }
}

TEST(Greet, DeclinesEveryOtherCommand) {
    // Near misses of the name: another case, a trailing space, a prefix, a longer word, a plugin's
    // command and nothing at all. Only an exact match is taken.
    for (const char* name : {"Greet", "greet ", "gree", "greeting", "plugin:app|greet", ""}) {
        // The payload is a valid one, so only the command's name can be the reason to decline.
        const auto [handled, answer] = call(name, nlohmann::json{{"name", "Ann"}});
        EXPECT_FALSE(handled) << name;
        EXPECT_EQ(answer.count, 0) << name;
    }
}

}  // namespace
