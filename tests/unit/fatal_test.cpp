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

#include "runtime/context.hpp"

namespace {

void throw_boom() {
    throw std::runtime_error("boom");
}

// A boundary that lets no exception through, as a destructor or a noexcept callback would.
void call_without_exceptions(void (*body)()) noexcept {
    body();
}

// A C library calling back into C++ that throws: what a toolkit's signal emission looks like.
int throwing_compare(const void* /*a*/, const void* /*b*/) {
    throw std::runtime_error("thrown in a callback");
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

TEST(FatalDeathTest, AnUncaughtExceptionAnywhereEndsInTheReportAndExit101) {
    struct Case {
        const char* where;
        void (*run)();
        std::string report;
    };
    const Case cases[] = {
        {"main thread",
         [] {
             runtime::install_fatal_handler();
             call_without_exceptions(throw_boom);
         },
         "^fatal error in thread 'main' at [^\n]+fatal.cpp:[0-9]+:\nuncaught exception: boom\n$"},
        {"a callback from C on another thread",
         [] {
             runtime::install_fatal_handler();
             std::thread(sort_with_throwing_callback).join();
         },
         "^" + kReport + "uncaught exception: thrown in a callback\n$"},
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
         "^" + kReport + "uncaught exception: boom\nNOTICE\\[uncaught exception: boom\\]\n$"},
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
