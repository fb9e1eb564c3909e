// The seam where the WebView2 binding plugs in. The SDK's headers and loader are not available to
// this build, so webview2_binding_absent.cpp supplies a binding that reports exactly that; a
// build with the SDK compiles its own implementation of this function instead.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/engine.hpp"

namespace runtime::win32 {

// Creates the WebView2 controller in `parent` for an installed runtime of version
// `runtime_version`: profile folder and start-up arguments from the setup, local-origin requests
// answered through setup.on_asset, page scripts injected and messages fed to setup.on_invoke.
Result<std::unique_ptr<EngineView>> create_webview2_view(NativeWindow parent,
                                                         const WindowEntry& entry,
                                                         WebviewSetup setup,
                                                         const std::string& runtime_version);

}  // namespace runtime::win32
