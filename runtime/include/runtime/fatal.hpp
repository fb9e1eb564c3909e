// The fatal path: one report on standard error, then exit code 101. A platform whose programs
// have no console also shows the report's message to the user before the end.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// Where a report comes from: the caller's file and line, from builtins that GCC and clang both
// offer (clang 14 with libstdc++ 12 has no std::source_location).
struct SourceLocation {
    const char* file = "";
    unsigned line = 0;

    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) {
        return {file, line};
    }
};

inline constexpr int kExitFatal = 101;

// Writes "fatal error in thread '<name>' at <file>:<line>:\n<message>\n" and ends the
// process with 101. No clean-up runs.
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

// Writes the same report without ending the process (a failing thread reports, its waiter exits).
void report_fatal(std::string_view message, SourceLocation where = SourceLocation::current());

// Writes one line as it is and ends the process with 101 (the waiter's line after a failed
// context). No clean-up runs.
[[noreturn]] void fatal_line(std::string_view line);

// Makes an exception that nobody catches, on any thread (the main thread, the context thread, a
// toolkit callback), end in the fatal report and 101 instead of an abort. The report is located
// where the exception was thrown, when that can be told ("an unknown place" otherwise), and reads
// "uncaught exception of type <type>: <what>". create_context and Builder::run install it;
// installing it again changes nothing.
void install_fatal_handler();

// Shows a fatal message to the user; it returns once the user has seen it. Called after the
// report is written and before the process ends, once per process: a fatal error raised while
// the notice is up ends the process at once, with its report.
using FatalNotice = void (*)(std::string_view message);
// Installs the notice (null: none, the default). Meant to run once, before anything can fail.
void set_fatal_notice(FatalNotice notice);

// The message of a fatal report as one plain sentence for the user: without the report's
// "Failed to setup app: " or "error while running application: " lead, starting with a capital
// and ending with a full stop.
std::string fatal_notice_text(std::string_view message);

// Names the calling thread for fatal reports (the platform may also name the OS thread).
void set_thread_name(std::string_view name);
std::string_view thread_name();

}  // namespace runtime
