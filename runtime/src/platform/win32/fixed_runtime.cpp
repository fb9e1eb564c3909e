/*
 * Tells WebView2 through an environment variable of this process where its runtime lies, and reads
 * that variable back. The variable is the only state the two functions share; it must be set
 * before the engine starts, which is when it is read.
 */
#include "platform/win32/fixed_runtime.hpp"

#include <windows.h>

#include <filesystem>

#include "platform/win32/handles.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {
constexpr const wchar_t* kVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
}

Status point_engine_at_fixed_runtime(const BundleConfig& bundle) {
    if (bundle.webview_install_mode != WebviewInstallMode::FixedRuntime ||
        !bundle.fixed_runtime_path)
        return ok_status();
    std::wstring module(MAX_PATH, L'\0');
    DWORD length = 0;
    // A result equal to the buffer size means the path was cut off, so the buffer grows from 260
    // to 520 and on until it fits. A failure gives 0, which also ends the loop.
    while ((length = GetModuleFileNameW(nullptr, module.data(),
                                        static_cast<DWORD>(module.size()))) == module.size()) {
        module.resize(module.size() * 2);
    }
    if (length == 0)
        return Error{"cannot locate the executable: " + os_error_text(GetLastError())};
    module.resize(length);
    const std::filesystem::path folder =
        std::filesystem::path(module).parent_path() / widen(*bundle.fixed_runtime_path);
    if (SetEnvironmentVariableW(kVariable, folder.wstring().c_str()) == FALSE) {
        return Error{"cannot set WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: " +
                     os_error_text(GetLastError())};
    }
    return ok_status();
}

std::optional<std::string> engine_runtime_folder_variable() {
    const DWORD length = GetEnvironmentVariableW(kVariable, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    // The first call counted the closing null and this one does not: 11, then 10 for ten
    // characters.
    value.resize(GetEnvironmentVariableW(kVariable, value.data(), length));
    return narrow(value);
}

}  // namespace runtime::win32
