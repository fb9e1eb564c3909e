#include "platform/win32/webview2_loader.hpp"

#include <string>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

// The folder of the running program, with its trailing separator.
Result<std::wstring> program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            const DWORD error = GetLastError();
            return Error{"cannot find the program's own folder: " + os_error_text(error),
                         static_cast<long>(error)};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return path.substr(0, separator == std::wstring::npos ? 0 : separator + 1);
}

}  // namespace

Result<Webview2Loader> load_webview2_loader() {
    static Result<Webview2Loader> loaded = []() -> Result<Webview2Loader> {
        auto folder = program_folder();
        if (!folder)
            return folder.error();
        const std::wstring path = *folder + kWebview2LoaderName;
        HMODULE module = LoadLibraryW(path.c_str());
        if (module == nullptr) {
            const DWORD error = GetLastError();
            return Error{
                "cannot load the WebView2 loader " + narrow(path) + ": " + os_error_text(error),
                static_cast<long>(error)};
        }
        auto* function = reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(
            GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
        if (function == nullptr) {
            const DWORD error = GetLastError();
            return Error{
                "the WebView2 loader " + narrow(path) +
                    " has no CreateCoreWebView2EnvironmentWithOptions: " + os_error_text(error),
                static_cast<long>(error)};
        }
        return Webview2Loader{function};
    }();
    return loaded;
}

}  // namespace runtime::win32
