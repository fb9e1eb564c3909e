// An exception nobody catches ends in the standard fatal report and exit code 101, wherever it is
// thrown: on the main thread, on another thread through C frames (as from a toolkit callback), and
// on the context thread while the context is built.
#include "runtime/fatal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/context.hpp"

namespace {

constexpr unsigned kBoomLine = __LINE__ + 2;
void throw_boom() {
    throw std::runtime_error("boom");
}

struct NotAStandardException {
    int code = 7;
};
void throw_other() {
    throw NotAStandardException{};
}

// A boundary that lets no exception through, as a destructor or a noexcept callback would.
void call_without_exceptions(void (*body)()) noexcept {
    body();
}

// A C library calling back into C++ that throws: what a toolkit's signal emission looks like.
constexpr unsigned kCallbackLine = __LINE__ + 2;
int throwing_compare(const void* /*a*/, const void* /*b*/) {
    throw std::out_of_range("thrown in a callback");
}
void sort_with_throwing_callback() {
    int values[] = {2, 1};
    std::qsort(values, 2, sizeof(int), throwing_compare);
}

std::optional<runtime::AppContext> build_throwing_standard() {
    throw std::runtime_error("no configuration");
}
std::optional<runtime::AppContext> build_throwing_other() {
    throw 42;
}
std::optional<runtime::AppContext> build_out_of_memory() {
    throw std::bad_alloc();
}

const std::string kReport = "fatal error in thread '[a-z-]+' at [^\n]+:[0-9]+:\n";
const std::string kContextLine = "\nthe generated application context failed during creation\n";

// The report names the exception's type and message, and the line that threw it: the program's
// own throws are noted on their way, and a library's throw is found on the stack while it is
// still there. Where neither holds (a library's throw, unwound by a catch that ends the process,
// as the standard library's thread start does), the report says the place is unknown rather
// than naming the handler's own line.
TEST(FatalDeathTest, AnUncaughtExceptionAnywhereEndsInTheReportAndExit101) {
    const auto at = [](unsigned line) {
        return "^fatal error in thread 'main' at [^\n]*fatal_test\\.cpp:" + std::to_string(line) +
               ":\n";
    };
    struct Case {
        const char* where;
        void (*run)();
        std::string report;
    };
    const Case cases[] = {
        {"main thread, through a frame that lets no exception through",
         [] {
             runtime::install_fatal_handler();
             call_without_exceptions(throw_boom);
         },
         at(kBoomLine) + "uncaught exception of type std::runtime_error: boom\n$"},
        {"a callback from C, as from a toolkit's signal",
         [] {
             runtime::install_fatal_handler();
             call_without_exceptions(sort_with_throwing_callback);
         },
         at(kCallbackLine) +
             "uncaught exception of type std::out_of_range: thrown in a callback\n$"},
        {"a type that is not a standard exception",
         [] {
             runtime::install_fatal_handler();
             call_without_exceptions(throw_other);
         },
         "^" + kReport +
             "uncaught exception of type \\(anonymous namespace\\)::NotAStandardException\n$"},
        {"another thread, whose start catches everything and terminates",
         [] {
             runtime::install_fatal_handler();
             std::thread(throw_boom).join();
         },
         at(kBoomLine) + "uncaught exception of type std::runtime_error: boom\n$"},
        {"a throw inside the standard library, unwound by the thread start's catch",
         [] {
             runtime::install_fatal_handler();
             std::thread([] { (void)std::vector<int>{}.at(1); }).join();
         },
         "^fatal error in thread 'main' at an unknown place:\nuncaught exception of type "
         "std::out_of_range: [^\n]+\n$"},
        {"terminate without an exception",
         [] {
             runtime::install_fatal_handler();
             std::terminate();
         },
         "^" + kReport + "terminate called without an exception\n$"},
        {"context thread, a standard exception",
         [] { (void)runtime::create_context(build_throwing_standard); },
         "^fatal error in thread 'ctx-create' at [^\n]+:[0-9]+:\nno configuration" + kContextLine +
             "$"},
        {"context thread, any other exception",
         [] { (void)runtime::create_context(build_throwing_other); },
         "^fatal error in thread 'ctx-create' at [^\n]+:[0-9]+:\nan exception of a type that is "
         "not a standard "
         "exception" +
             kContextLine + "$"},
        {"context thread, out of memory",
         [] { (void)runtime::create_context(build_out_of_memory); },
         "^fatal error in thread 'ctx-create' at [^\n]+:[0-9]+:\nmemory allocation failed while "
         "building the "
         "application context" +
             kContextLine + "$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(runtime::kExitFatal), c.report);
    }
}

// However the build passed the source to the compiler (mapped to the repository, or relative to
// the build folder as a compiler cache with a base folder hands it over), the report names it from
// the repository's root.
TEST(FatalReport, NamesTheSourceFromTheRepositoryRoot) {
    const std::pair<const char*, std::string> cases[] = {
        {"runtime/src/app/builder.cpp", "runtime/src/app/builder.cpp"},
        {"../../runtime/src/app/builder.cpp", "runtime/src/app/builder.cpp"},
        {"./.././tests/e2e/test_app.cpp", "tests/e2e/test_app.cpp"},
        {"/usr/include/c++/12/thread", "/usr/include/c++/12/thread"},
        {"runtime/../x.cpp", "runtime/../x.cpp"},
    };
    for (const auto& [file, named] : cases) {
        ::testing::internal::CaptureStderr();
        runtime::report_fatal("boom", runtime::SourceLocation{file, 12});
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(report.starts_with("fatal error in thread '") &&
                    report.ends_with("' at " + named + ":12:\nboom\n"))
            << report;
    }
}

// A notice as a platform without a console installs it: here it writes what the user would see.
void notice_on_stderr(std::string_view message) {
    std::fprintf(stderr, "NOTICE[%.*s]\n", static_cast<int>(message.size()), message.data());
}
// A notice during which another fatal error comes (a dialog's message loop runs other callbacks).
void notice_that_fails_again(std::string_view message) {
    notice_on_stderr(message);
    runtime::fatal("second failure while the notice is up");
}

TEST(FatalDeathTest, TheNoticeShowsTheMessageOnceAfterTheReport) {
    struct Case {
        const char* what;
        void (*run)();
        std::string output;
    };
    const Case cases[] = {
        {"fatal",
         [] {
             runtime::set_fatal_notice(notice_on_stderr);
             runtime::fatal("Failed to setup app: the engine failed");
         },
         "^" + kReport +
             "Failed to setup app: the engine failed\nNOTICE\\[Failed to setup app: "
             "the engine failed\\]\n$"},
        {"the waiter's line",
         [] {
             runtime::set_fatal_notice(notice_on_stderr);
             runtime::fatal_line("the context failed");
         },
         "^the context failed\nNOTICE\\[the context failed\\]\n$"},
        {"an uncaught exception",
         [] {
             runtime::set_fatal_notice(notice_on_stderr);
             runtime::install_fatal_handler();
             call_without_exceptions(throw_boom);
         },
         "^" + kReport +
             "uncaught exception of type std::runtime_error: boom\nNOTICE\\[uncaught exception: "
             "boom\\]\n$"},
        {"a second fatal error while the notice is up ends at once, reported",
         [] {
             runtime::set_fatal_notice(notice_that_fails_again);
             runtime::fatal("first");
         },
         "^" + kReport + "first\nNOTICE\\[first\\]\n" + kReport +
             "second failure while the notice is up\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(runtime::kExitFatal), c.output);
    }
}

TEST(Fatal, TheNoticeTextIsOnePlainSentence) {
    const std::pair<const char*, const char*> cases[] = {
        {"Failed to setup app: cannot create the web view of window `main`: the WebView2 runtime "
         "1.2 failed to create its environment: Access is denied (HRESULT 0x80070005)",
         "Cannot create the web view of window `main`: the WebView2 runtime 1.2 failed to create "
         "its environment: Access is denied (HRESULT 0x80070005)."},
        {"error while running application: failed to initialize COM: x (os error 5)",
         "Failed to initialize COM: x (os error 5)."},
        {"the generated application context failed during creation\n",
         "The generated application context failed during creation."},
        {"already a sentence.", "Already a sentence."},
        {"", "An unexpected error occurred."},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(runtime::fatal_notice_text(message), text) << message;
}

}  // namespace
