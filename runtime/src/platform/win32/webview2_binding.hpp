// The WebView2 binding: the web view of one window on the WebView2 runtime, through the official
// loader beside the program (webview2_binding.cpp).
#pragma once

#include <memory>
#include <string>

#include "platform/win32/engine.hpp"

namespace runtime::win32 {

// Creates the WebView2 controller in `parent` for an installed runtime of version
// `runtime_version`: profile folder and start-up arguments from the setup, local-origin requests
// answered through setup.on_asset, page scripts injected and messages fed to setup.on_message.
// Fails when the loader cannot be loaded or refuses at once; a failure the engine reports later
// (it creates the environment and the controller asynchronously) ends the program with the
// fatal report.
Result<std::unique_ptr<EngineView>> create_webview2_view(NativeWindow parent,
                                                         const WindowEntry& entry,
                                                         WebviewSetup setup,
                                                         const std::string& runtime_version);

}  // namespace runtime::win32
