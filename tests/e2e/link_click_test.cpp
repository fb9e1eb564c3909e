// Link clicks with a real pointer: which clicks the opener's page script takes from the web view
// and sends to the system's handler, and which it leaves alone.
#include <fstream>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

// A missing file gives an empty list, so a log not yet written reads as no launches.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LinkClicks : public EndToEnd {
protected:
    LoopbackServer server_{e2e::hosted_dir()};

    // Clicks the link at `top` and returns what the page saw of that click.
    nlohmann::json click(unsigned long window, int top, unsigned button = 1,
                         unsigned modifiers = kNone) {
        // Aims 15 pixels below `top`: the link at 20 is clicked at (120, 35).
        x11_.click(window, {120, top + 15}, button, modifiers);
        // Taking the report here keeps it from being matched with the next click. If none comes
        // within 10 s, the result is a null JSON value, which callers can test for.
        auto seen = server_.wait_report("click", 10s);
        return seen ? *seen : nlohmann::json();
    }

    // Polls for up to about 3 s (60 times 50 ms) until the log has `count` lines, then returns all
    // of it. If they are there already it returns at once, so a late extra launch shows up only in
    // a later comparison of the full list.
    std::vector<std::string> launches_after(std::size_t count) {
        for (int i = 0; i < 60 && read_lines(launch_log()).size() < count; ++i)
            std::this_thread::sleep_for(50ms);
        return read_lines(launch_log());
    }
};

TEST_F(LinkClicks, LocalPageSendsQualifyingClicksToTheSystemHandler) {
    auto app = start_test_app("app://localhost/links.html?server=" + server_.origin());
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);

    struct Case {
        const char* what;
        int top;
        unsigned button;
        unsigned modifiers;
        const char* id;
        bool prevented;
        const char* launched;  // nullptr: nothing opens
    };
    // Prevented does not imply launched: where the link cancels its own default, nothing opens.
    // Ctrl and Shift click the same link, so its address is expected twice.
    const Case cases[] = {
        {"target _blank", 20, 1, kNone, "blank", true, "open https://example.com/blank"},
        {"Ctrl on a plain link", 60, 1, kCtrl, "modified", true,
         "open https://example.com/modified"},
        {"Shift on a plain link", 60, 1, kShift, "modified", true,
         "open https://example.com/modified"},
        {"Alt held", 20, 1, kAlt, "blank", false, nullptr},
        {"middle button", 20, 2, kNone, "blank", false, nullptr},
        {"the link prevented its own default", 100, 1, kNone, "prevented", true, nullptr},
        {"ftp address", 140, 1, kNone, "ftp", false, nullptr},
        {"mailto address", 180, 1, kNone, "mailto", true, "open mailto:someone@example.com"},
        {"link inside a shadow tree", 220, 1, kNone, "shadow", true,
         "open https://example.com/shadow"},
    };
    std::vector<std::string> expected;
    // `expected` grows across the cases and is compared with the whole log: three lines after
    // Shift, still three through the four cases that open nothing, then five after mailto and the
    // shadow tree.
    for (const Case& c : cases) {
        const auto seen = click(*window, c.top, c.button, c.modifiers);
        ASSERT_FALSE(seen.is_null()) << c.what << ": the page saw no click";
        EXPECT_EQ(seen["id"], c.id) << c.what;
        EXPECT_EQ(seen["prevented"], c.prevented) << c.what;
        if (c.launched != nullptr)
            expected.emplace_back(c.launched);
        EXPECT_EQ(launches_after(expected.size()), expected) << c.what;
    }

    // A plain primary click is the web view's: it navigates inside the window.
    click(*window, 260);
    const auto landed = server_.wait_report("landed", 20s);
    ASSERT_TRUE(landed);
    EXPECT_EQ((*landed)["href"], server_.origin() + "/landed.html");
    EXPECT_EQ(read_lines(launch_log()), expected);
}

TEST_F(LinkClicks, InterceptedClickOnTheHostedPageDoesNothing) {
    auto app = start_test_app(server_.origin() + "/links.html");
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);

    const auto seen = click(*window, 20);
    EXPECT_EQ(seen["prevented"], true) << "the click is taken from the web view";
    const auto after = server_.wait_report("after", 10s);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["href"], server_.origin() + "/links.html") << "the page stays";
    // A reload would leave the address the same, so the marker is checked as well.
    EXPECT_EQ((*after)["marker"], "still here");
    EXPECT_TRUE(read_lines(launch_log()).empty())
        << "the access rule refuses open_url for a hosted page";
}

// These clicks are not prevented, yet mailto and tel still reach the system handler, while sms
// opens nothing.
TEST_F(LinkClicks, PlainLinksToOtherProgramsOnTheHostedPageGoThroughTheOpenersScope) {
    auto app = start_test_app(server_.origin() + "/plain_links.html");
    ASSERT_TRUE(server_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);

    struct Case {
        int top;
        const char* id;
        const char* launched;  // nullptr: the scope refuses it and nothing opens
    };
    const Case cases[] = {
        {20, "mailto", "open mailto:someone@example.com"},
        {60, "tel", "open tel:+15550100"},
        {100, "sms", nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const auto seen = click(*window, c.top);
        ASSERT_FALSE(seen.is_null()) << c.id << ": the page saw no click";
        EXPECT_EQ(seen["id"], c.id);
        EXPECT_EQ(seen["prevented"], false) << c.id << ": a plain link is not the page script's";
        if (c.launched != nullptr)
            expected.emplace_back(c.launched);
        EXPECT_EQ(launches_after(expected.size()), expected) << c.id;
        // Taken in each case, or a left-over report would satisfy the next case's wait.
        const auto after = server_.wait_report("after", 10s);
        ASSERT_TRUE(after) << c.id;
        EXPECT_EQ((*after)["href"], server_.origin() + "/plain_links.html") << c.id;
        EXPECT_EQ((*after)["marker"], "still here") << c.id << ": the window keeps its page";
    }
    // The sms case expects the two lines already logged and so compares at once; this last read
    // can catch a launch that came after it.
    EXPECT_EQ(read_lines(launch_log()), expected) << "the script's own mailto: opened nothing";
}

}  // namespace
}  // namespace e2e
