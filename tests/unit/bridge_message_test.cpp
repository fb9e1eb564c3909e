// The bridge's text road: what a page can post, within the bounds the native side sets before it
// does any work, and the one answer text each message gets.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "generated.hpp"
#include "greet.hpp"
#include "plugins/core/core_plugins.hpp"
#include "runtime/bridge.hpp"

// Every allocation of this test program is counted, so that a test can read how much memory one
// call took at its peak.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr)
        throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(block);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}
void operator delete(void* block) noexcept {
    live_bytes -= malloc_usable_size(block);
    std::free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    operator delete(block);
}

namespace {

using nlohmann::json;

// The most memory that `body` held at once beyond what was held before it.
template <typename Body>
std::size_t peak_growth(Body&& body) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    body();
    return peak_bytes.load() - before;
}

std::string nested(std::size_t levels, const std::string& inner = "0") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

struct BridgeRoad : ::testing::Test {
    BridgeRoad() { plugins.add(runtime::plugins::channel_plugin()); }

    // The one answer to `text`, read back as JSON.
    json post(std::string_view text, const std::string& page = "app://localhost/") const {
        int answers = 0;
        std::string answer;
        bridge.receive(text, {page, "main", "main"}, [&](std::string reply) {
            ++answers;
            answer = std::move(reply);
        });
        EXPECT_EQ(answers, 1);
        return json::parse(answer);
    }

    runtime::PluginRegistry plugins;
    runtime::acl::Authority authority{runtime::acl::builtin_manifests(),
                                      generated::resolved_table()};
    runtime::Dispatcher dispatcher{authority,
                                   {"app", "localhost", std::nullopt, {"app"}, true},
                                   plugins,
                                   zemtora::greet_handler};
    runtime::Bridge bridge{dispatcher};
};

TEST_F(BridgeRoad, AnswersEveryMessageOnceWithItsIdAndText) {
    struct Case {
        std::string text;
        std::string page;
        json answer;
    };
    const std::string fetch = R"({"id":7,"cmd":"plugin:__channel__|fetch","payload":{"id":)";
    const std::string greet = R"({"id":3,"cmd":"greet","payload":{"name":)";
    const Case cases[] = {
        {greet + R"("Ann"}})",
         "app://localhost/",
         {{"id", 3}, {"ok", true}, {"value", "Hello, Ann! You've been greeted from C++!"}}},
        {greet + R"("Ann"}})",
         "https://app.zemtora.com/",
         {{"id", 3}, {"ok", false}, {"value", "Command greet not allowed by ACL"}}},
        {R"({"id":4,"cmd":"greet","bytes":"QW5u"})",
         "app://localhost/",
         {{"id", 4},
          {"ok", false},
          {"value",
           "invalid args `name` for command `greet`: command greet expected a value for key name "
           "but the IPC call used a bytes payload"}}},
        {R"({"id":5,"cmd":"greet","bytes":"QW5"})",
         "app://localhost/",
         {{"id", 5}, {"ok", false}, {"value", "invalid bridge message: bytes are not base64"}}},
        {R"({"id":6,"payload":{}})",
         "app://localhost/",
         {{"id", 6}, {"ok", false}, {"value", "invalid bridge message: no command name"}}},
        {R"({"cmd":"greet"})",
         "app://localhost/",
         {{"id", 0}, {"ok", false}, {"value", "invalid bridge message: no id"}}},
        {"[1,2]",
         "app://localhost/",
         {{"id", 0}, {"ok", false}, {"value", "invalid bridge message: not a JSON object"}}},
        {R"({"id":8,"cmd":"greet",)",
         "app://localhost/",
         {{"id", 8}, {"ok", false}, {"value", "invalid bridge message: not a JSON object"}}},
        {"",
         "app://localhost/",
         {{"id", 0}, {"ok", false}, {"value", "invalid bridge message: not a JSON object"}}},
        // The channel is open to every page and writes the id it was given back into its answer.
        {fetch + nested(100) + "}}",
         "https://app.zemtora.com/",
         {{"id", 7}, {"ok", false}, {"value", "channel " + nested(100) + " not found"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(post(c.text, c.page), c.answer) << c.text.substr(0, 80);
}

TEST_F(BridgeRoad, RefusesDeepNestingWhileReadingAtTheSameBoundEverywhere) {
    // The message object is level 1 and its payload level 2: 126 more levels are the most.
    const std::string fetch = R"({"id":9,"cmd":"plugin:__channel__|fetch","payload":{"id":)";
    EXPECT_EQ(post(fetch + nested(126) + "}}", "https://app.zemtora.com/")["value"],
              "channel " + nested(126) + " not found");
    const json deep = {
        {"id", 9}, {"ok", false}, {"value", "invalid bridge message: nested too deeply"}};
    EXPECT_EQ(post(fetch + nested(127) + "}}", "https://app.zemtora.com/"), deep);
    // Far past the bound, in the id, the payload or an unknown key, and unbalanced: never a
    // recursion per level on the native side.
    for (const std::string& text : {fetch + nested(100000) + "}}",
                                    R"({"id":9,"cmd":"greet","payload":)" + nested(100000) + "}",
                                    R"({"id":9,"x":)" + std::string(1000000, '['),
                                    R"({"id":9,"x":)" + std::string(1000000, '{')}) {
        const json answer = post(text);
        EXPECT_EQ(answer["id"], 9);
        EXPECT_FALSE(answer["ok"]);
        EXPECT_EQ(answer["value"], text.back() == '{'
                                       ? "invalid bridge message: not a JSON object"
                                       : "invalid bridge message: nested too deeply");
    }
}

TEST_F(BridgeRoad, BoundsSizeAndTheMemoryAMessageCanTake) {
    // Past the size bound nothing is read at all.
    const std::string huge =
        R"({"id":1,"cmd":"greet","payload":")" + std::string(17U << 20U, 'a') + "\"}";
    EXPECT_EQ(post(huge),
              (json{{"id", 1}, {"ok", false}, {"value", "invalid bridge message: too large"}}));

    // Small containers cost many times their text once read: such a message is refused as it is
    // read, long before its values take a multiple of the text's size.
    std::string wide = R"({"id":2,"cmd":"greet","payload":{"x":[)";
    for (int i = 0; i < 1000000; ++i)
        wide += "{},";
    wide += "{}]}}";
    EXPECT_EQ(post(wide)["value"], "invalid bridge message: too large once read");

    // A large but ordinary payload within the bounds still reaches its command.
    std::string numbers = R"({"id":3,"cmd":"greet","payload":{"name":"Ann","data":[)";
    for (int i = 0; i < 200000; ++i)
        numbers += "255,";
    numbers += "0]}}";
    EXPECT_EQ(post(numbers)["value"], "Hello, Ann! You've been greeted from C++!");
}

// The access rule, and every bound, are applied before any value of the payload is built: a
// message that is refused costs about its own text, where building its values would take many
// times the text.
TEST_F(BridgeRoad, RefusedMessagesAreNotBuilt) {
    const auto wide = [](const std::string& cmd, const std::string& item) {
        std::string text = R"({"id":1,"cmd":")" + cmd + R"(","payload":{"name":[)";
        for (int i = 0; i < 200000; ++i)
            text += item + ",";
        return text + "0]}}";
    };
    struct Case {
        std::string text;
        std::string page;
        std::string answer;
    };
    const std::string remote = "https://app.zemtora.com/";
    const Case cases[] = {
        {wide("greet", "0"), remote, "Command greet not allowed by ACL"},
        {wide("plugin:window|set_title", "[1000000,[2000000]]"), "app://localhost/other",
         "Command plugin:window|set_title not allowed by ACL"},
        {wide("greet", "{}"), "app://localhost/", "invalid bridge message: too large once read"},
        {wide("greet", "[[[0]]]"), remote, "invalid bridge message: too large once read"},
    };
    for (const Case& c : cases) {
        json answer;
        const std::size_t growth = peak_growth([&] { answer = post(c.text, c.page); });
        EXPECT_EQ(answer["value"], c.answer);
        // What remains is the parser's own copy of the run of text since its last scalar token.
        EXPECT_LT(growth, 2 * c.text.size())
            << c.answer << ": " << growth << " bytes for a " << c.text.size() << "-byte message";
    }
    // The same kind of message, admitted, is built: what the refused ones were spared.
    EXPECT_GT(peak_growth([&] {
                  EXPECT_EQ(post(wide("greet", "0"))["value"],
                            "invalid args `name` for command `greet`: invalid type: sequence, "
                            "expected a borrowed string");
              }),
              wide("greet", "0").size());
}

}  // namespace
