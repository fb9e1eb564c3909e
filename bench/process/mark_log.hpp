// Arrival times of the bench page's messages, read on the monotonic clock the driver uses too.
// Shared by both benchmarked programs; it holds no runtime code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace process_bench {

// Nanoseconds on CLOCK_MONOTONIC (the clock behind std::chrono::steady_clock on Linux).
std::int64_t monotonic_ns();

class MarkLog {
public:
    explicit MarkLog(std::string path);

    void mark() { marks_.push_back(monotonic_ns()); }
    // One time per line. The file appears whole (written aside, then renamed), so a reader that
    // polls for it never sees half of it.
    bool write() const;

private:
    std::string path_;
    std::vector<std::int64_t> marks_;
};

// The value of `--<name> <value>` in argv, or `fallback`.
std::string flag(int argc, char** argv, const std::string& name, const std::string& fallback = {});

}  // namespace process_bench
