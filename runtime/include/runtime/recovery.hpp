// What the window does when the hosted page cannot be shown: why a load failed in words a person
// reads, when to try again, when a page that keeps crashing should stop being reloaded, and the
// program's own failure page.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// A failed top-level load as the backend's engine reports it.
enum class LoadError {
    Cancelled,  // replaced by another navigation: not a failure
    Policy,     // turned into a download, refused by a policy: not a failure of the service
    NameNotResolved,
    NetworkUnreachable,
    ConnectionRefused,
    TimedOut,
    ConnectionFailed,  // any other network or transport failure
    Certificate,       // the server's certificate is not trusted
    Other,
};

// The reason the failure page gives.
enum class FailureReason {
    Offline,      // no network
    Unreachable,  // the service cannot be reached
    NotSecure,    // the connection is not secure (never offered to continue)
    Crashed,      // the page stopped working again and again
};

// The reason to show for a failed top-level load, or nothing when the failure is not one the
// failure page stands for (a cancelled navigation, a download). `network_available` is what the
// system says about the network now.
std::optional<FailureReason> classify_load_failure(LoadError error, bool network_available);

// The one sentence that tells the user why the page is not shown.
std::string_view failure_sentence(FailureReason reason);

// Whether the window tries again by itself after this failure (a certificate problem or a page
// that keeps crashing waits for the user's "Try again").
bool retries_by_itself(FailureReason reason);

// Delays between attempts: 2 s, doubling, at most 60 s; back to the start after a success.
class RetryBackoff {
public:
    static constexpr std::chrono::seconds kFirst{2};
    static constexpr std::chrono::seconds kLongest{60};

    // The delay before the next attempt; each call doubles the one after.
    std::chrono::seconds next();
    void reset() { attempts_ = 0; }
    [[nodiscard]] unsigned attempts() const { return attempts_; }

private:
    unsigned attempts_ = 0;
};

// Counts unexpected ends of the page's process: three within a minute stop the reloading.
class CrashLoopGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kLimit = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Notes one crash at `now`; true when the page should be reloaded, false when it has crashed
    // too often and the failure page should wait for the user.
    bool should_reload(Clock::time_point now);
    // The user asked to try again: the count starts afresh.
    void reset() { crashes_.clear(); }

private:
    std::deque<Clock::time_point> crashes_;
};

// Whether a remote page may take the whole window to `url` (a link, a script or a redirect). The
// web's own schemes are allowed; local files and everything else are not.
bool remote_may_navigate_to(std::string_view url);

// What the failure page shows.
struct FailurePage {
    std::string product_name;  // plain text; escaped when written into the page
    std::string icon_png;      // the icon's PNG bytes; inlined into the page
    FailureReason reason = FailureReason::Unreachable;
};

// The failure page's HTML: the built-in template with the product name, the icon, the reason
// and, where the window tries again by itself, a note saying so.
std::string render_failure_page(const FailurePage& page);

// Plain text made safe to write into HTML text or a quoted attribute.
std::string escape_html(std::string_view text);
// An RGBA raster (`width` x `height`, rows top to bottom) as a PNG file, for the failure page's
// icon where the platform has no encoder of its own. Stored, not compressed: the icon is small.
// Empty when the raster's size does not match.
std::string encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height);

}  // namespace runtime
