// The official WebView2Loader.dll, loaded at run time from the program's own folder by its
// absolute path (no import library, no search of other folders).
#pragma once

#include "platform/win32/webview2_sdk.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

inline constexpr const wchar_t* kWebview2LoaderName = L"WebView2Loader.dll";

struct Webview2Loader {
    CreateEnvironmentFunction create_environment = nullptr;
};

// The loader's CreateCoreWebView2EnvironmentWithOptions. The loader stays loaded for the life of
// the process. An error names the file and says what went wrong.
Result<Webview2Loader> load_webview2_loader();

}  // namespace runtime::win32
