// How often one page may put the save question to the user. A page that starts downloads on a
// timer would otherwise get a new chooser after every Cancel: after a few cancels in a row the
// page's downloads are refused for a while, until the user allows them again.
#pragma once

#include <chrono>
#include <optional>

namespace runtime {

class DownloadQuestions {
public:
    using Clock = std::chrono::steady_clock;
    // Cancelled choosers in a row that block the page.
    static constexpr int kCancelsBeforeBlocking = 2;
    // How long a blocked page stays blocked when the user does not allow it sooner.
    static constexpr std::chrono::seconds kBlockedFor{60};

    // True while the page's downloads are refused without asking.
    [[nodiscard]] bool blocked(Clock::time_point now) const;
    // The user cancelled a chooser this page caused. True when this cancel blocks the page.
    bool cancelled(Clock::time_point now);
    // The user chose where to save: the cancels before no longer count.
    void answered();
    // The user allows the page's downloads again.
    void allow();

private:
    int cancels_in_a_row_ = 0;
    std::optional<Clock::time_point> blocked_until_;
};

}  // namespace runtime
