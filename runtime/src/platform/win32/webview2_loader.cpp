/*
 * Loads the WebView2 loader once and hands out its entry points in a Webview2Loader. The creation
 * function given out is a wrapper around the real one, which is kept in loader_create_environment;
 * it watches both the immediate result and the later completion for a missing runtime.
 * load_webview2_loader has to succeed before the wrapper can run, since it sets that pointer.
 * loader_runtime_version sorts the loader's answer into a version, nothing or an error.
 */
#include "platform/win32/webview2_loader.hpp"

#include <string>

#include "platform/win32/handles.hpp"
#include "platform/win32/missing_runtime_dialog.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/webview2_callback.hpp"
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
        // A buffer that is too small gets a cut-off path and a length equal to its size, so only a
        // smaller length proves the path complete. Otherwise the buffer doubles, from 260 to 520
        // to 1040 characters, and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    // Keeping the separator lets the caller append a file name directly: C:\App\run.exe gives
    // C:\App\.
    return path.substr(0, separator == std::wstring::npos ? 0 : separator + 1);
}

// The loader's real function. It lives outside the wrapper because a plain function pointer cannot
// carry state.
CreateEnvironmentFunction loader_create_environment = nullptr;

// The engine could not find a runtime: the user is told, once, before the failure goes on.
void tell_missing_runtime(HRESULT result) {
    static bool told = false;
    if (result == kRuntimeNotFound && !told) {
        // Set before the dialog opens, so that a call arriving while it is up does not open a
        // second one. The immediate result and the completion share this flag.
        told = true;
        show_missing_runtime_dialog();
    }
}

HRESULT STDAPICALLTYPE create_environment_telling_missing_runtime(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The completion may arrive after this function has returned, so the relay keeps its own
    // reference to the caller's handler. With a null handler the relay still checks the result and
    // answers S_OK.
    auto relay = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [next = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler)](
            HRESULT result, ICoreWebView2Environment* environment) {
            tell_missing_runtime(result);
            return next ? next->Invoke(result, environment) : S_OK;
        });
    const HRESULT result =
        loader_create_environment(browser_folder, user_data_folder, options, relay.get());
    tell_missing_runtime(result);
    return result;
}

}  // namespace

Result<std::optional<std::string>> loader_runtime_version(const Webview2Loader& loader) {
    if (loader.available_version == nullptr)
        return Error{"the WebView2 loader cannot tell the runtime's version"};
    LPWSTR version = nullptr;
    const HRESULT result = loader.available_version(nullptr, &version);
    // Takes ownership before the result is examined, so the string is freed on every return path.
    const CoTaskMemPtr<wchar_t> owned(version);
    // Older loaders answer success with no version where newer ones say ERROR_FILE_NOT_FOUND.
    if (result == kRuntimeNotFound || (SUCCEEDED(result) && version == nullptr))
        return std::optional<std::string>();
    if (FAILED(result)) {
        return Error{"the WebView2 loader cannot tell the runtime's version: " +
                         os_error_text(static_cast<DWORD>(result)),
                     result};
    }
    return std::optional<std::string>(narrow(version));
}

Result<Webview2Loader> load_webview2_loader() {
    // The static is initialised by the first call only. A failure is kept as well: later calls
    // return the same error without trying again.
    static Result<Webview2Loader> loaded = []() -> Result<Webview2Loader> {
        auto folder = program_folder();
        if (!folder)
            return folder.error();
        const std::wstring path = *folder + kWebview2LoaderName;
        HMODULE module = LoadLibraryW(path.c_str());
        if (module == nullptr) {
            // Read at once, because the calls that build the message could overwrite the thread's
            // last error.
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
        loader_create_environment = function;
        // A missing version function does not fail the load; the pointer stays null and
        // loader_runtime_version turns that into an error.
        return Webview2Loader{
            create_environment_telling_missing_runtime,
            reinterpret_cast<AvailableVersionFunction>(reinterpret_cast<void*>(
                GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")))};
    }();
    return loaded;
}

}  // namespace runtime::win32
