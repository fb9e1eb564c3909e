/*
 * Finds the installed runtime's version by asking a reader for three registry places in turn and
 * taking the first usable answer. The search knows only the reader it is given, so its order and
 * filter do not depend on the real registry; read_registry_version is the reader that opens it.
 */
#include "platform/win32/webview2_runtime.hpp"

#include <windows.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

bool usable_runtime_version(std::string_view pv) {
    return !pv.empty() && pv != "0.0.0.0";
}

std::optional<std::string> installed_runtime_version(const VersionReader& read) {
    for (const RegistryView view :
         {RegistryView::LocalMachine32, RegistryView::LocalMachine64, RegistryView::CurrentUser}) {
        if (auto pv = read(view); pv && usable_runtime_version(*pv))
            return pv;
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> read_registry_version(RegistryView view) {
    HKEY root = view == RegistryView::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    REGSAM access = KEY_QUERY_VALUE;
    // The flag selects the registry view explicitly, whatever the bitness of this program.
    if (view == RegistryView::LocalMachine32)
        access |= KEY_WOW64_32KEY;
    if (view == RegistryView::LocalMachine64)
        access |= KEY_WOW64_64KEY;
    const std::wstring subkey(kWebview2ClientKey);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, access, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const KeyHandle key(opened);
    DWORD type = 0;
    DWORD bytes = 0;
    // Without a buffer this call yields just the type and the size in bytes.
    if (RegQueryValueExW(key.get(), L"pv", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), L"pv", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
    return narrow(value);
}

}  // namespace

std::optional<std::string> installed_runtime_version() {
    return installed_runtime_version(read_registry_version);
}

}  // namespace runtime::win32
