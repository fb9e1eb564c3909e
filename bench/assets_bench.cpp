// The local origin's answer for "/" from the compiled-in table, and one table lookup alone
// (Brotli decompression into a fresh buffer included).
#include <benchmark/benchmark.h>

#include "generated.hpp"
#include "runtime/assets.hpp"

namespace {

void serve_placeholder_page(benchmark::State& state) {
    const runtime::AssetTable& table = generated::asset_table();
    const runtime::SecurityConfig security;
    for (auto _ : state) {
        runtime::AssetResponse response = runtime::serve_asset(table, "/", security);
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(serve_placeholder_page);

void get_index_html(benchmark::State& state) {
    const runtime::AssetTable& table = generated::asset_table();
    for (auto _ : state) {
        auto bytes = table.get("/index.html");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(get_index_html);

}  // namespace
