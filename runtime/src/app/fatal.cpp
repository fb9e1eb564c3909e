#include "runtime/fatal.hpp"

#include <cxxabi.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/throw_site.hpp"

namespace runtime {
namespace {

thread_local std::string current_thread_name = "main";

std::atomic<FatalNotice> installed_notice{nullptr};
std::atomic<bool> notice_shown{false};

// Writes the parts as they are. Nothing here allocates: a report must get out after an allocation
// failed too.
void write(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
        std::fwrite(part.data(), 1, part.size(), stderr);
    std::fflush(stderr);
}

// The build maps source paths to the repository (-ffile-prefix-map), but a compiler cache with a
// base folder hands the compiler paths relative to the build folder ("../../runtime/..."), which
// the map does not catch: the leading "../" and "./" go, so that every build names the file alike.
std::string_view repository_path(std::string_view file) {
    for (;;) {
        if (file.starts_with("../"))
            file.remove_prefix(3);
        else if (file.starts_with("./"))
            file.remove_prefix(2);
        else
            return file;
    }
}

// A location with line 0 is written as its text alone (a place that carries its own line).
void write_report(std::initializer_list<std::string_view> message, SourceLocation where) {
    char line[24];
    const int length = where.line == 0 ? 0 : std::snprintf(line, sizeof line, ":%u", where.line);
    write({"fatal error in thread '", thread_name(), "' at ", repository_path(where.file),
           std::string_view(line, length > 0 ? static_cast<std::size_t>(length) : 0), ":\n"});
    for (const std::string_view part : message)
        write({part});
    write({"\n"});
}

// Tells the user, once: a second fatal error while the first is on screen (its dialog runs a
// message loop) goes straight to the end.
void tell_user(std::string_view message) {
    const FatalNotice notice = installed_notice.load();
    if (notice == nullptr || notice_shown.exchange(true))
        return;
    notice(message);
}

[[noreturn]] void end_fatally() {
    std::_Exit(kExitFatal);
}

[[noreturn]] void end_fatally(std::string_view message) {
    tell_user(message);
    end_fatally();
}

// The exception's type as the source names it ("std::runtime_error"), or null when it cannot be
// read back (the caller then writes the ABI's own name). Only the name itself is allocated.
std::unique_ptr<char, decltype(&std::free)> readable_type_name(const std::type_info& type) {
    int status = 0;
    return {abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free};
}

// What std::terminate runs: an exception nobody caught, on any thread, or a terminate call. The
// report names the place the exception was thrown where it is still known, its type and its
// message.
[[noreturn]] void on_terminate() noexcept {
    const SourceLocation here = SourceLocation::current();
    if (const std::exception_ptr current = std::current_exception()) {
        char site[512];
        const std::string_view thrown_at = platform::throw_site(site, sizeof site);
        const SourceLocation where =
            thrown_at.empty() ? SourceLocation{"an unknown place", 0} : SourceLocation{site, 0};
        const std::type_info* thrown = abi::__cxa_current_exception_type();
        const auto readable =
            thrown != nullptr ? readable_type_name(*thrown)
                              : std::unique_ptr<char, decltype(&std::free)>(nullptr, &std::free);
        const std::string_view type = readable            ? readable.get()
                                      : thrown != nullptr ? thrown->name()
                                                          : "an unknown type";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            write_report({"uncaught exception of type ", type, ": ", error.what()}, where);
            end_fatally(std::string("uncaught exception: ") + error.what());
        } catch (...) {
            write_report({"uncaught exception of type ", type}, where);
            end_fatally("uncaught exception of type " + std::string(type));
        }
    }
    write_report({"terminate called without an exception"}, here);
    end_fatally("terminate called without an exception");
}

}  // namespace

void set_thread_name(std::string_view name) {
    current_thread_name = name;
}
std::string_view thread_name() {
    return current_thread_name;
}

void report_fatal(std::string_view message, SourceLocation where) {
    write_report({message}, where);
}

void fatal(std::string_view message, SourceLocation where) {
    report_fatal(message, where);
    end_fatally(message);
}

void fatal_line(std::string_view line) {
    write({line, "\n"});
    end_fatally(line);
}

void set_fatal_notice(FatalNotice notice) {
    installed_notice.store(notice);
}

std::string fatal_notice_text(std::string_view message) {
    for (const std::string_view lead :
         {"Failed to setup app: ", "error while running application: "}) {
        if (message.starts_with(lead) && message.size() > lead.size()) {
            message.remove_prefix(lead.size());
            break;
        }
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.remove_suffix(1);
    std::string text(message);
    if (text.empty())
        return "An unexpected error occurred.";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.back() != '.')
        text += '.';
    return text;
}

void install_fatal_handler() {
    std::set_terminate(on_terminate);
}

}  // namespace runtime
