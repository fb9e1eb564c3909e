/*
 * Reads a process's accumulated CPU ticks from its stat line in /proc and scales them to
 * milliseconds; a process that cannot be read counts as 0.
 */
#include "process_cpu.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace process_bench {
namespace {

// Fields 14 and 15 of /proc/<pid>/stat (utime, stime), in clock ticks.
double cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return 0;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping the bracket and the space makes field 3 the first one read, which is why index
    // starts at 3.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; rest >> field && index <= 15; ++index) {
        if (index >= 14)
            ticks += std::stod(field);
    }
    return ticks;
}

}  // namespace

double process_cpu_ms(pid_t pid) {
    static const double ms_per_tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return cpu_ticks(pid) * ms_per_tick;
}

}  // namespace process_bench
