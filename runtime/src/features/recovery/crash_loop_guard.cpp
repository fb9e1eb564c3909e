/*
 * Counts recent process ends in a sliding window and refuses the reload that reaches kLimit.
 */
#include "runtime/recovery.hpp"

namespace runtime {

bool CrashLoopGuard::should_reload(Clock::time_point now) {
    while (!crashes_.empty() && now - crashes_.front() >= kWindow)
        crashes_.pop_front();
    crashes_.push_back(now);
    return crashes_.size() < kLimit;
}

}  // namespace runtime
