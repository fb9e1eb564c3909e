// The real `zemtora` binary in a real window: what a person sees and does.
#include <filesystem>
#include <regex>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"
#include "generated.hpp"

namespace e2e {
namespace {

class ZemtoraWindow : public EndToEnd {};

TEST_F(ZemtoraWindow, OpensAsConfiguredAndClosesCleanly) {
    ChildProcess app({e2e::zemtora_binary()}, environment(), home() + "/zemtora");
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window) << "no window titled Zemtora; stderr:\n" << app.stderr_text();

    EXPECT_EQ(x11_.size(*window).width, 1280);
    EXPECT_EQ(x11_.size(*window).height, 800);
    const auto minimum = x11_.min_size_hint(*window);
    ASSERT_TRUE(minimum);
    EXPECT_EQ(minimum->width, 900);
    EXPECT_EQ(minimum->height, 600);
    EXPECT_EQ(x11_.wm_class(*window), "com.zemtora.desktop/com.zemtora.desktop");

    // The title-bar icon is the compiled-in 32 x 32 artwork, pixel for pixel.
    const auto icon = x11_.icon(*window);
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, 32);
    ASSERT_EQ(icon->height, 32);
    const runtime::WindowIcon raster = generated::window_icon();
    ASSERT_EQ(icon->argb.size(), 32U * 32U);
    for (std::size_t i = 0; i < icon->argb.size(); ++i) {
        const auto* rgba = &raster.rgba[i * 4];
        const std::uint32_t expected = (std::uint32_t{rgba[3]} << 24U) |
                                       (std::uint32_t{rgba[0]} << 16U) |
                                       (std::uint32_t{rgba[1]} << 8U) | rgba[2];
        ASSERT_EQ(icon->argb[i], expected) << "pixel " << i;
    }

    // The profile lives in a folder named by the identifier.
    const std::filesystem::path profile = home() + "/data/com.zemtora.desktop";
    for (int i = 0; i < 100 && !std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::filesystem::is_directory(profile));

    // The user cannot shrink it below the minimum (the toolkit puts it back as soon as it sees
    // the smaller size); a larger size is fine.
    const auto size_settles = [&](const auto& settled) {
        for (int i = 0; i < 200; ++i) {
            if (settled(x11_.size(*window)))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    x11_.resize(*window, 300, 200);
    EXPECT_TRUE(size_settles([](const Size& s) { return s.width >= 900 && s.height >= 600; }));
    x11_.resize(*window, 1500, 1000);
    EXPECT_TRUE(size_settles([](const Size& s) { return s.width == 1500 && s.height == 1000; }));
    EXPECT_EQ(x11_.size(*window).width, 1500);
    EXPECT_EQ(x11_.size(*window).height, 1000);

    EXPECT_TRUE(x11_.screenshot(*window, artefact("zemtora-window.png")));

    EXPECT_EQ(close_and_wait(x11_, *window, app), 0);
    EXPECT_EQ(app.stderr_text(), "");
}

TEST_F(ZemtoraWindow, ASecondStartOpensItsOwnWindowInTheProcessHoldingTheProfile) {
    ChildProcess first({e2e::zemtora_binary()}, environment(), home() + "/first");
    const auto one = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(one);
    // One process per profile: the second start hands its window to the first and ends.
    ChildProcess second({e2e::zemtora_binary()}, environment(), home() + "/second");
    EXPECT_EQ(second.wait(30s), 0) << second.stderr_text();
    EXPECT_EQ(second.stderr_text(), "");
    std::vector<unsigned long> both;
    for (int i = 0; i < 300 && both.size() < 2; ++i) {
        std::this_thread::sleep_for(100ms);
        both = x11_.windows("Zemtora");
    }
    ASSERT_EQ(both.size(), 2U);
    const unsigned long other = both[0] == *one ? both[1] : both[0];

    x11_.close(*one);
    EXPECT_EQ(first.wait(500ms), std::nullopt) << "closing one window must not end the other";
    EXPECT_EQ(x11_.windows("Zemtora"), std::vector<unsigned long>{other});
    EXPECT_EQ(close_and_wait(x11_, other, first), 0);
    EXPECT_EQ(first.stderr_text(), "");
}

TEST_F(ZemtoraWindow, FatalErrorsReportOnStandardErrorAndExitWith101) {
    // No display: building the application fails.
    auto environment_without_display = environment();
    environment_without_display["DISPLAY"] = "";
    ChildProcess no_display({e2e::zemtora_binary()}, environment_without_display,
                            home() + "/no-display");
    EXPECT_EQ(no_display.wait(20s), 101);
    const std::string report = no_display.stderr_text();
    EXPECT_TRUE(report.starts_with("fatal error in thread 'main' at runtime/src/app/builder.cpp:"))
        << report;
    EXPECT_NE(report.find("error while running application: "), std::string::npos) << report;

    // The context fails on its own thread: that thread's report, then one line from the main
    // thread.
    ChildProcess failed_context(
        {e2e::test_app(), "--url", "app://localhost/", "--fail-context", "yes"}, environment(),
        home() + "/failed-context");
    EXPECT_EQ(failed_context.wait(20s), 101);
    const std::string context_report = failed_context.stderr_text();
    EXPECT_TRUE(
        context_report.starts_with("fatal error in thread 'ctx-create' at tests/e2e/test_app.cpp:"))
        << context_report;
    EXPECT_NE(context_report.find("the context was told to fail\n"), std::string::npos)
        << context_report;
    EXPECT_TRUE(
        context_report.ends_with("the generated application context failed during creation\n"))
        << context_report;

    // An exception nobody catches, thrown in the toolkit's callback that delivered a page's call.
    ChildProcess thrown(
        {e2e::test_app(), "--url", "app://localhost/throw.html", "--throw-on", "throw_now"},
        environment(), home() + "/thrown");
    EXPECT_EQ(thrown.wait(30s), 101);
    const std::string thrown_report = thrown.stderr_text();
    EXPECT_TRUE(thrown_report.starts_with("fatal error in thread 'main' at ")) << thrown_report;
    EXPECT_TRUE(std::regex_search(
        thrown_report,
        std::regex("^fatal error in thread 'main' at [^\n]*tests/e2e/test_app\\.cpp:[0-9]+:\n"
                   "uncaught exception of type std::runtime_error: thrown while answering "
                   "throw_now\n")))
        << "the report names the line that threw, the type and the message: " << thrown_report;
}

}  // namespace
}  // namespace e2e
