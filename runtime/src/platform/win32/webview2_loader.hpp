// The official WebView2Loader.dll, loaded at run time from the program's own folder by its
// absolute path (no import library, no search of other folders).
#pragma once

#include <optional>
#include <string>

#include "platform/win32/webview2_sdk.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using AvailableVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

inline constexpr const wchar_t* kWebview2LoaderName = L"WebView2Loader.dll";

struct Webview2Loader {
    // The loader's CreateCoreWebView2EnvironmentWithOptions, as the binding calls it: when the
    // engine answers that it cannot find a runtime (ERROR_FILE_NOT_FOUND, at once or in the
    // completion), the user sees the missing-runtime dialog before the binding hears of it.
    CreateEnvironmentFunction create_environment = nullptr;
    // GetAvailableCoreWebView2BrowserVersionString; null when the loader has none.
    AvailableVersionFunction available_version = nullptr;
};

// The loader. It stays loaded for the life of the process. An error names the file and says what
// went wrong.
Result<Webview2Loader> load_webview2_loader();

// What the loader says of the runtime it would start (it honours the engine's overrides and
// channels): its version; nothing when it finds none; an error when it cannot tell.
Result<std::optional<std::string>> loader_runtime_version(const Webview2Loader& loader);

// The engine's answer when it finds no runtime (or no part of it it needs).
inline constexpr HRESULT kRuntimeNotFound =
    static_cast<HRESULT>(0x80070002);  // ERROR_FILE_NOT_FOUND

}  // namespace runtime::win32
