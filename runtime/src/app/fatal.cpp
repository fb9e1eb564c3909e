#include "runtime/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace runtime {
namespace {
thread_local std::string current_thread_name = "main";
}

void set_thread_name(std::string_view name) { current_thread_name = name; }
std::string_view thread_name() { return current_thread_name; }

void report_fatal(std::string_view message, SourceLocation where) {
    std::string report = "fatal error in thread '" + current_thread_name + "' at " + where.file + ":" +
                         std::to_string(where.line) + ":\n";
    report.append(message).append("\n");
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
}

void fatal(std::string_view message, SourceLocation where) {
    report_fatal(message, where);
    std::_Exit(kExitFatal);
}

}  // namespace runtime
