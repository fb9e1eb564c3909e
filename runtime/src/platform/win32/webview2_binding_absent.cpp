// This build has no WebView2 binding: the runtime is installed, but there is nothing here that
// can start it. Said plainly, so that no one mistakes it for a missing runtime.
#include "platform/win32/webview2_binding.hpp"

namespace runtime::win32 {

Result<std::unique_ptr<EngineView>> create_webview2_view(NativeWindow /*parent*/,
                                                         const WindowEntry& entry,
                                                         WebviewSetup /*setup*/,
                                                         const std::string& runtime_version) {
    return Error{"cannot create the web view of window `" + entry.label +
                 "`: the WebView2 runtime " + runtime_version +
                 " is installed, but this build of the program carries no WebView2 binding"};
}

}  // namespace runtime::win32
