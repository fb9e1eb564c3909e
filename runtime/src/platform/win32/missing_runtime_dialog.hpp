// The dialog shown when the WebView2 runtime is not available for the current user: a modal task
// dialog without owner, title "Error", error icon, one OK button, closable with Esc, its link
// opening the runtime's download page through the shell.
#pragma once

#include <string_view>

namespace runtime::win32 {

inline constexpr std::string_view kWebview2DownloadUrl =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Blocks until the dialog is dismissed.
void show_missing_runtime_dialog();

}  // namespace runtime::win32
