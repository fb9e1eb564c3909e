// Zemtora's own run operation (builder, opener, greet, asset table, access rules, the real WebView2
// engine through the loader beside it) whose window opens the local origin instead of the hosted
// app: the only way the program itself shows a local page, which the Wine checks need to drive
// the bridge from the local origin in a real engine.
#include "context.hpp"
#include "generated.hpp"
#include "greet.hpp"
#include "runtime/app.hpp"
#include "runtime/opener.hpp"

int main() {
    runtime::Builder builder;
    builder.plugin(runtime::opener::init());
    builder.invoke_handler(zemtora::greet_handler);
    runtime::AppContext context = runtime::create_context([] {
        return zemtora::generate_context(
            generated::asset_table(), [](runtime::ShellConfig& config) {
                config.app.windows.front().url = runtime::WindowAddress::app_path("index.html");
            });
    });
    std::move(builder).run(std::move(context));
}
