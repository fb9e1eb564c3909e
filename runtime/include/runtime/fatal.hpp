// The fatal path: one report on standard error, then exit code 101.
#pragma once

#include <source_location>
#include <string_view>

namespace runtime {

inline constexpr int kExitFatal = 101;

// Writes "fatal error in thread '<name>' at <file>:<line>:<column>:\n<message>\n" and ends the
// process with 101. No clean-up runs.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Writes the same report without ending the process (a failing thread reports, its waiter exits).
void report_fatal(std::string_view message, std::source_location where = std::source_location::current());

// Names the calling thread for fatal reports (the platform may also name the OS thread).
void set_thread_name(std::string_view name);
std::string_view thread_name();

}  // namespace runtime
