#include "runtime/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/thread.hpp"
#include "runtime/fatal.hpp"

namespace runtime {

AppContext create_context(const std::function<std::optional<AppContext>()>& build) {
    std::optional<AppContext> context;
    const Status started = platform::run_thread_and_wait(kContextThreadName, kContextThreadStack, [&] {
        set_thread_name(kContextThreadName);
        try {
            context = build();
        } catch (const std::bad_alloc&) {
            std::fputs("memory allocation failed while building the application context\n", stderr);
            std::_Exit(kExitFatal);
        } catch (const std::exception& error) {
            report_fatal(error.what());
        }
    });
    if (!started) fatal("unable to create thread with 8MiB stack: " + started.error().message);
    if (!context) {
        std::fputs("the generated application context failed during creation\n", stderr);
        std::fflush(stderr);
        std::_Exit(kExitFatal);
    }
    return std::move(*context);
}

}  // namespace runtime
