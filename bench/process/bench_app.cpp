// The runtime side of the process benchmarks: an application built from the runtime exactly as
// Zemtora is (its configuration, capability, opener plugin, icon and greet command), with the
// bench page in its own asset table. The greet handler is wrapped to timestamp each call's
// arrival; a greet of "done" writes the times out.
//
//   process_bench_app --url app://localhost/bench.html[?...] --marks <file>
#include <string>

#include "context.hpp"
#include "greet.hpp"
#include "mark_log.hpp"
#include "runtime/app.hpp"
#include "runtime/fatal.hpp"
#include "runtime/opener.hpp"

namespace bench_assets {
const runtime::AssetTable& asset_table();
}

namespace {

constexpr const char* kTitle = "process bench";

bool is_done(const runtime::Invocation& invocation) {
    const auto* payload = std::get_if<nlohmann::json>(&invocation.payload);
    if (payload == nullptr || !payload->is_object())
        return false;
    const auto name = payload->find("name");
    return name != payload->end() && *name == "done";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string url = process_bench::flag(argc, argv, "url", "app://localhost/bench.html");
    process_bench::MarkLog marks(process_bench::flag(argc, argv, "marks"));

    runtime::Builder builder;
    builder.plugin(runtime::opener::init());
    builder.invoke_handler([&marks](runtime::Invocation& invocation) {
        if (invocation.command != "greet")
            return zemtora::greet_handler(invocation);
        marks.mark();
        const bool done = is_done(invocation);
        const bool taken = zemtora::greet_handler(invocation);
        if (done)
            marks.write();
        return taken;
    });

    auto context = runtime::create_context([&]() -> std::optional<runtime::AppContext> {
        return zemtora::generate_context(bench_assets::asset_table(),
                                         [&](runtime::ShellConfig& config) {
                                             auto& window = config.app.windows.front();
                                             window.url = runtime::WindowAddress::classify(url);
                                             window.title = kTitle;
                                         });
    });
    std::move(builder).run(std::move(context));
}
