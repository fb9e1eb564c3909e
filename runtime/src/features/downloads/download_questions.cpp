/*
 * Counts cancels in a row and, at the limit, starts a timed block that only allow() lifts early.
 */
#include "runtime/download_questions.hpp"

namespace runtime {

bool DownloadQuestions::blocked(Clock::time_point now) const {
    return blocked_until_ && now < *blocked_until_;
}

bool DownloadQuestions::cancelled(Clock::time_point now) {
    if (blocked(now))
        return false;
    if (++cancels_in_a_row_ < kCancelsBeforeBlocking)
        return false;
    // Starting again from zero, the next block needs a full run of cancels.
    cancels_in_a_row_ = 0;
    blocked_until_ = now + kBlockedFor;
    return true;
}

void DownloadQuestions::answered() {
    cancels_in_a_row_ = 0;
}

void DownloadQuestions::allow() {
    cancels_in_a_row_ = 0;
    blocked_until_.reset();
}

}  // namespace runtime
