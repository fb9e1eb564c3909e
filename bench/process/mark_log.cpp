/*
 * Collects timestamps in memory and writes them out in one go, so marking does no file work.
 */
#include "mark_log.hpp"

#include <time.h>

#include <cstdio>
#include <fstream>

namespace process_bench {

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

MarkLog::MarkLog(std::string path) : path_(std::move(path)) {
    // Room for 16384 marks up front, so none of those has to wait for the vector to grow.
    marks_.reserve(16384);
}

bool MarkLog::write() const {
    if (path_.empty())
        return false;
    const std::string partial = path_ + ".part";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const std::int64_t mark : marks_)
            out << mark << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(partial.c_str(), path_.c_str()) == 0;
}

// The first match wins; a flag in last place has no value and gives the fallback.
std::string flag(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == "--" + name)
            return argv[i + 1];
    }
    return fallback;
}

}  // namespace process_bench
