#include "runtime/download_questions.hpp"

#include <gtest/gtest.h>

namespace {

using runtime::DownloadQuestions;
using namespace std::chrono_literals;

TEST(DownloadQuestions, TwoCancelsInARowBlockThePageUntilAllowedOrForAWhile) {
    const DownloadQuestions::Clock::time_point t0{};
    DownloadQuestions page;
    EXPECT_FALSE(page.cancelled(t0));
    page.answered();  // a save in between: the count starts again
    EXPECT_FALSE(page.cancelled(t0 + 1s));
    EXPECT_FALSE(page.blocked(t0 + 1s));
    EXPECT_TRUE(page.cancelled(t0 + 2s));
    EXPECT_TRUE(page.blocked(t0 + 2s));
    EXPECT_TRUE(page.blocked(t0 + 2s + DownloadQuestions::kBlockedFor - 1ms));
    EXPECT_FALSE(page.blocked(t0 + 2s + DownloadQuestions::kBlockedFor));

    // Once the block has run out, one cancel is not enough to block again.
    const auto later = t0 + 2s + DownloadQuestions::kBlockedFor;
    EXPECT_FALSE(page.cancelled(later));
    EXPECT_TRUE(page.cancelled(later + 1s));

    // The user allows the page again: at once, and with a fresh count.
    page.allow();
    EXPECT_FALSE(page.blocked(later + 1s));
    EXPECT_FALSE(page.cancelled(later + 2s));
    EXPECT_FALSE(page.blocked(later + 2s));
}

}  // namespace
