// How often a crashed page may reload itself: three times within a minute, then it stays as it
// is, so that a page that kills its renderer on load cannot keep the machine busy.
#pragma once

#include <chrono>
#include <deque>

namespace runtime::win32 {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kReloads = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Whether a reload at `now` is allowed; an allowed one is counted.
    bool take(Clock::time_point now = Clock::now()) {
        while (!reloads_.empty() && now - reloads_.front() >= kWindow)
            reloads_.pop_front();
        if (static_cast<int>(reloads_.size()) >= kReloads)
            return false;
        reloads_.push_back(now);
        return true;
    }

private:
    std::deque<Clock::time_point> reloads_;
};

}  // namespace runtime::win32
