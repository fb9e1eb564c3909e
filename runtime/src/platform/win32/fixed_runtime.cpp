#include "platform/win32/fixed_runtime.hpp"

#include <windows.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

constexpr const wchar_t* kVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The drive a path names: "C:", a network share "\\host\share", or nothing.
std::wstring_view drive_of(std::wstring_view path) {
    if (path.size() >= 2 && path[1] == L':')
        return path.substr(0, 2);
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1]))
        return {};
    const std::size_t host_end = path.find_first_of(L"\\/", 2);
    if (host_end == std::wstring_view::npos)
        return path;
    return path.substr(0, path.find_first_of(L"\\/", host_end + 1));
}

}  // namespace

std::wstring join_path(std::wstring_view folder, std::wstring_view path) {
    if (!drive_of(path).empty())
        return std::wstring(path);
    if (!path.empty() && is_separator(path[0]))
        return std::wstring(drive_of(folder)).append(path);
    std::wstring joined(folder);
    if (!joined.empty() && !is_separator(joined.back()) && joined.back() != L':')
        joined += L'\\';
    return joined.append(path);
}

Status point_engine_at_fixed_runtime(const BundleConfig& bundle) {
    if (bundle.webview_install_mode != WebviewInstallMode::FixedRuntime ||
        !bundle.fixed_runtime_path)
        return ok_status();
    std::wstring module(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, module.data(),
                                        static_cast<DWORD>(module.size()))) == module.size()) {
        module.resize(module.size() * 2);
    }
    if (length == 0)
        return Error{"cannot locate the executable: " + os_error_text(GetLastError())};
    module.resize(module.find_last_of(L"\\/", length) + 1);
    const std::wstring folder = join_path(module, widen(*bundle.fixed_runtime_path));
    if (SetEnvironmentVariableW(kVariable, folder.c_str()) == FALSE) {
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
