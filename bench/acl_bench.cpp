// The access decision per invocation, on the program's own access data.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "generated.hpp"
#include "runtime/acl.hpp"

namespace {

using runtime::acl::OriginKind;
using runtime::acl::RequestOrigin;

// The authority and the origin are built once, before the timed loop, so the figures hold the
// decision and not its setup. The address follows the kind: Local gets the zemtora.localhost page,
// any other kind the hosted https one.
void admit(benchmark::State& state, std::string_view command, OriginKind kind) {
    const runtime::acl::Authority authority(runtime::acl::builtin_manifests(),
                                            generated::resolved_table());
    const RequestOrigin origin{
        kind, kind == OriginKind::Local ? "http://zemtora.localhost/" : "https://app.zemtora.com/"};
    for (auto _ : state) {
        auto kept = authority.admit(command, "main", "main", origin);
        benchmark::DoNotOptimize(kept);
    }
}

void BM_AclAdmitGranted(benchmark::State& state) {
    admit(state, "plugin:window|title", OriginKind::Local);
}
// Differs from BM_AclAdmitGranted in the command alone, so a gap between the two figures comes
// from the command.
void BM_AclAdmitUngranted(benchmark::State& state) {
    admit(state, "plugin:window|set_title", OriginKind::Local);
}
void BM_AclAdmitOwnCommandLocal(benchmark::State& state) {
    admit(state, "greet", OriginKind::Local);
}
void BM_AclAdmitHostedPage(benchmark::State& state) {
    admit(state, "plugin:window|title", OriginKind::Remote);
}

// Times the pattern matcher with no authority around it. The address is a std::string made before
// the loop, which keeps its allocation out of the figure.
void BM_AclWildcardUrl(benchmark::State& state) {
    const std::string url = "https://example.com/some/longer/path?with=query&and=more#fragment";
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime::acl::wildcard_match("https://*", url));
    }
}

BENCHMARK(BM_AclAdmitGranted);
BENCHMARK(BM_AclAdmitUngranted);
BENCHMARK(BM_AclAdmitOwnCommandLocal);
BENCHMARK(BM_AclAdmitHostedPage);
BENCHMARK(BM_AclWildcardUrl);

}  // namespace
