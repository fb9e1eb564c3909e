/*
 * Builds the application context on a thread of its own and hands it back to the caller, which
 * waits meanwhile. Failures are reported on that thread, under its name, and leave the context
 * empty; the caller then sees the empty context and ends the program.
 */
#include "runtime/context.hpp"

#include <exception>
#include <new>

#include "app/thread.hpp"
#include "runtime/fatal.hpp"

namespace runtime {
namespace {

// A context that changes a setting this runtime accepts but does not apply is refused: the
// context thread reports it and the context is dropped.
void refuse_not_applied(std::optional<AppContext>& context) {
    const std::vector<std::string> keys = not_applied_keys(context->config);
    if (keys.empty())
        return;
    std::string list;
    for (const std::string& key : keys)
        list += (list.empty() ? "" : ", ") + key;
    report_fatal("settings that are accepted but not applied here must keep their defaults: " +
                 list);
    // Emptying the context is what signals the refusal to the waiting caller, since the report
    // alone does not end the program.
    context.reset();
}

}  // namespace

AppContext create_context(const std::function<std::optional<AppContext>()>& build) {
    install_fatal_handler();
    std::optional<AppContext> context;
    const Status started =
        platform::run_thread_and_wait(kContextThreadName, kContextThreadStack, [&] {
            set_thread_name(kContextThreadName);
            // No exception may leave the thread's function, as that would terminate the program
            // before the caller's closing message.
            try {
                context = build();
                if (context)
                    refuse_not_applied(context);
            } catch (const std::bad_alloc&) {
                report_fatal("memory allocation failed while building the application context");
            } catch (const std::exception& error) {
                report_fatal(error.what());
            } catch (...) {
                report_fatal("an exception of a type that is not a standard exception");
            }
        });
    if (!started)
        fatal("unable to create thread with 8MiB stack: " + started.error().message);
    // Also reached when `build` returns nothing without throwing.
    if (!context)
        fatal_line("the generated application context failed during creation");
    return std::move(*context);
}

}  // namespace runtime
