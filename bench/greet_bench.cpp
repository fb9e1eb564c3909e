// Handling one `greet` invocation end to end through the dispatcher, the reply included.
#include <benchmark/benchmark.h>

#include "captured_answer.hpp"
#include "dispatch.hpp"
#include "generated.hpp"
#include "greet.hpp"
#include "runtime/dispatcher.hpp"

namespace {

// Calls the handler directly, so the gap to the dispatched benchmark below shows what dispatching
// adds. Both build the JSON payload and a fresh answer inside the loop, and that cost is part of
// both figures.
void greet_handler_only(benchmark::State& state) {
    for (auto _ : state) {
        test_support::CapturedAnswer answer;
        runtime::Invocation call{
            "greet", nlohmann::json{{"name", "Ann"}}, answer.reply("greet"), {}, {}, {}};
        benchmark::DoNotOptimize(zemtora::greet_handler(call));
        benchmark::DoNotOptimize(answer.response);
    }
}
BENCHMARK(greet_handler_only);

void greet_dispatched_from_local_page(benchmark::State& state) {
    // Everything the dispatcher is given is declared before it and so destroyed after it. None of
    // this setup is timed.
    const runtime::acl::Authority authority(runtime::acl::builtin_manifests(),
                                            generated::resolved_table());
    runtime::acl::OriginRule origins{"app", "localhost", std::nullopt, {"app"}, true};
    const runtime::PluginRegistry plugins;
    const runtime::Dispatcher dispatcher(authority, origins, plugins, zemtora::greet_handler);
    for (auto _ : state) {
        test_support::CapturedAnswer answer;
        // The page address carries the same scheme and host, "app" and "localhost", as the origin
        // rule above.
        test_support::dispatch(
            dispatcher,
            {"greet", nlohmann::json{{"name", "Ann"}}, {"app://localhost/", "main", "main"}},
            answer.reply("greet"));
        benchmark::DoNotOptimize(answer.response);
    }
}
BENCHMARK(greet_dispatched_from_local_page);

}  // namespace
