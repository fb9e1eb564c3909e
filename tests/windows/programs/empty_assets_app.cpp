// Zemtora's own run operation (builder, opener, greet, the real WebView2 engine through the loader
// beside it) with an empty asset table: the local origin then has nothing to serve and answers
// every request with its error, which the Wine checks read through the recording test engine.
#include "context.hpp"
#include "greet.hpp"
#include "runtime/app.hpp"
#include "runtime/opener.hpp"

int main() {
    static const runtime::AssetTable no_assets({}, {}, {});
    runtime::Builder builder;
    builder.plugin(runtime::opener::init());
    builder.invoke_handler(zemtora::greet_handler);
    runtime::AppContext context =
        runtime::create_context([] { return zemtora::generate_context(no_assets, nullptr); });
    std::move(builder).run(std::move(context));
}
