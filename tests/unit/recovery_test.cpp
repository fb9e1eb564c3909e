// Failure classification, retry backoff, crash-loop counting, the navigation rule for remote
// pages and the failure page's text.
#include "runtime/recovery.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Follows a failed load from the engine's error to the page shown for it: the error is classified
// into a reason or into nothing, the reason decides whether loading is tried again unattended, and
// the failure page words its text to match. Retry delays, crash counting and the navigation rule
// are checked on their own. Times are passed in or returned as plain values, so nothing here waits
// for a clock.
TEST(LoadFailure, ReasonForEachEngineError) {
    struct Case {
        LoadError error;
        bool network;
        std::optional<FailureReason> reason;
    };
    // The network flag changes the reason for some errors only: a refused connection is
    // Unreachable while the network is up and Offline while it is down, but a certificate error
    // stays NotSecure either way.
    const Case cases[] = {
        {LoadError::Cancelled, true, std::nullopt},
        {LoadError::Policy, true, std::nullopt},
        {LoadError::Certificate, true, FailureReason::NotSecure},
        {LoadError::Certificate, false, FailureReason::NotSecure},
        {LoadError::NameNotResolved, true, FailureReason::Offline},
        {LoadError::NetworkUnreachable, true, FailureReason::Offline},
        {LoadError::ConnectionRefused, true, FailureReason::Unreachable},
        {LoadError::ConnectionRefused, false, FailureReason::Offline},
        {LoadError::TimedOut, true, FailureReason::Unreachable},
        {LoadError::ConnectionFailed, true, FailureReason::Unreachable},
        {LoadError::Other, false, FailureReason::Offline},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_load_failure(c.error, c.network), c.reason)
            << static_cast<int>(c.error) << " network " << c.network;
    }
    EXPECT_TRUE(retries_by_itself(FailureReason::Offline));
    EXPECT_TRUE(retries_by_itself(FailureReason::Unreachable));
    EXPECT_FALSE(retries_by_itself(FailureReason::NotSecure));
    EXPECT_FALSE(retries_by_itself(FailureReason::Crashed));
}

TEST(RetryBackoff, DoublesFromTwoSecondsToAMinuteAndStartsAgainAfterReset) {
    RetryBackoff backoff;
    // Doubling 32 s would give 64 s, so the sixth delay is cut to 60 s and stays there.
    const std::chrono::seconds expected[] = {2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (const auto delay : expected)
        EXPECT_EQ(backoff.next(), delay);
    // Uncapped doubling would leave a signed 64-bit count after some 62 steps, so 5000 more calls
    // go far past that point.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(backoff.next(), 60s);  // no overflow however long it fails
    backoff.reset();
    EXPECT_EQ(backoff.next(), 2s);
}

TEST(CrashLoopGuard, ThreeCrashesWithinAMinuteStopTheReloading) {
    using Clock = CrashLoopGuard::Clock;
    const Clock::time_point t0{};
    struct Case {
        const char* what;
        std::vector<std::chrono::seconds> crashes;
        bool last_reloads;
    };
    // A crash counts for less than 60 s. With crashes at 0, 30 and 59 s all three count and the
    // last is refused; with the last at 60 s the first has dropped out, which leaves two.
    const Case cases[] = {
        {"one crash", {0s}, true},
        {"two quick crashes", {0s, 1s}, true},
        {"three quick crashes", {0s, 1s, 2s}, false},
        {"three within 59 s", {0s, 30s, 59s}, false},
        {"three over more than a minute", {0s, 30s, 60s}, true},
        {"spread out crashes never stop", {0s, 40s, 80s, 120s, 160s}, true},
    };
    for (const Case& c : cases) {
        CrashLoopGuard guard;
        bool reload = true;
        for (const auto at : c.crashes)
            reload = guard.should_reload(t0 + at);
        EXPECT_EQ(reload, c.last_reloads) << c.what;
    }
    CrashLoopGuard guard;
    for (int i = 0; i < 3; ++i)
        (void)guard.should_reload(t0);
    // Three crashes at one instant have filled the count, so without the reset the next one would
    // be refused.
    guard.reset();
    EXPECT_TRUE(guard.should_reload(t0)) << "Try again starts the count afresh";
}

TEST(NavigationRule, RemotePagesStayOnTheWebsSchemes) {
    for (const char* allowed :
         {"https://app.zemtora.com/x", "http://127.0.0.1:8080/", "about:blank",
          "blob:https://app.zemtora.com/1", "data:text/html,x"}) {
        EXPECT_TRUE(remote_may_navigate_to(allowed)) << allowed;
    }
    for (const char* refused :
         {"file:///etc/hostname", "FILE:///etc/passwd", "app://localhost/index.html",
          "ftp://example.com/", "javascript:alert(1)", "ssh://host", "not a url", ""}) {
        EXPECT_FALSE(remote_may_navigate_to(refused)) << refused;
    }
}

TEST(FailurePage, CarriesNameIconReasonAndRetryNoteEscaped) {
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string html = render_failure_page({"Z<b>&\"", png, FailureReason::Unreachable});
    EXPECT_NE(html.find("<h1>Z&lt;b&gt;&amp;&quot;</h1>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>&\""), std::string::npos);
    EXPECT_NE(html.find("data:image/png;base64,iVBORw0KGgo="), std::string::npos);
    EXPECT_NE(html.find("The service cannot be reached right now."), std::string::npos);
    EXPECT_NE(html.find("tries again by itself."), std::string::npos);
    EXPECT_NE(html.find(">Try again</button>"), std::string::npos);
    EXPECT_EQ(html.find("{{"), std::string::npos);

    const std::string secure = render_failure_page({"Zemtora", png, FailureReason::NotSecure});
    EXPECT_NE(secure.find("The connection is not secure"), std::string::npos);
    EXPECT_EQ(secure.find("tries again by itself"), std::string::npos);
    // The word may not occur anywhere in the page, so a script containing it would fail here too.
    EXPECT_EQ(secure.find("continue"), std::string::npos)
        << "a certificate problem never offers to go on";
}

// The encoder's file, read back by libpng: the same pixels, over more than one stored block.
TEST(FailurePage, IconPngDecodesToTheSamePixels) {
    // 200 x 100 pixels take 80000 bytes, more than the 65535 a stored deflate block can hold, so
    // this size needs a second block.
    for (const auto& [width, height] :
         {std::pair{1U, 1U}, std::pair{32U, 32U}, std::pair{200U, 100U}}) {
        std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4U);
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<std::uint8_t>(i * 7U + i / 5U);
        const std::string file = encode_png(rgba, width, height);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0)
            << width << "x" << height << ": " << image.message;
        // Beginning the read fills in the file's own format, so RGBA has to be asked for after it,
        // and before the buffer is sized and the pixels are read.
        image.format = PNG_FORMAT_RGBA;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0)
            << width << "x" << height << ": " << image.message;
        EXPECT_EQ(back, rgba) << width << "x" << height;
    }
    // A 2 x 2 image needs 16 bytes; one byte fewer gives an empty string, as does an image of no
    // size.
    const std::vector<std::uint8_t> short_raster(15);
    EXPECT_EQ(encode_png(short_raster, 2, 2), "");
    EXPECT_EQ(encode_png({}, 0, 0), "");
}

}  // namespace
}  // namespace runtime
