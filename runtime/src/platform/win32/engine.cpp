/*
 * Builds the web view engine from an installed factory, or the WebView2 one when none is set, so
 * installing must come first.
 */
#include "platform/win32/engine.hpp"

namespace runtime::win32 {

namespace {
EngineFactory& installed_factory() {
    static EngineFactory factory;
    return factory;
}
}  // namespace

void set_engine_factory(EngineFactory factory) {
    installed_factory() = std::move(factory);
}

std::unique_ptr<Engine> make_engine() {
    if (const auto& factory = installed_factory())
        return factory();
    return make_webview2_engine();
}

}  // namespace runtime::win32
