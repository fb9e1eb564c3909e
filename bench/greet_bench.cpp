// Handling one `greet` invocation end to end through the dispatcher, the reply included.
#include <benchmark/benchmark.h>

#include "generated.hpp"
#include "greet.hpp"
#include "runtime/dispatcher.hpp"

namespace {

void greet_handler_only(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json answer;
        runtime::Invocation call{"greet", nlohmann::json{{"name", "Ann"}},
                                 runtime::Reply("greet", [&](runtime::Response r) { answer = std::move(r.value); }),
                                 {}, {}, {}};
        benchmark::DoNotOptimize(zemtora::greet_handler(call));
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(greet_handler_only);

void greet_dispatched_from_local_page(benchmark::State& state) {
    const runtime::acl::Authority authority(runtime::acl::builtin_manifests(), generated::resolved_table());
    runtime::acl::OriginRule origins{"app", "localhost", std::nullopt, {"app"}, true};
    const runtime::PluginRegistry plugins;
    const runtime::Dispatcher dispatcher(authority, origins, plugins, zemtora::greet_handler);
    for (auto _ : state) {
        nlohmann::json answer;
        dispatcher.dispatch({"greet", nlohmann::json{{"name", "Ann"}}, {"app://localhost/", "main", "main"}},
                            runtime::Reply("greet", [&](runtime::Response r) { answer = std::move(r.value); }));
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(greet_dispatched_from_local_page);

}  // namespace
