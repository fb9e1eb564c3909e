// An exception nobody catches ends in the standard fatal report and exit code 101, wherever it is
// thrown: on the main thread, on another thread through C frames (as from a toolkit callback), and
// on the context thread while the context is built.
#include "runtime/fatal.hpp"

#include <gtest/gtest.h>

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

}  // namespace
