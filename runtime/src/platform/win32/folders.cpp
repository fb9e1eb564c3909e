/*
 * Turns a folder kind into a path. The switch picks a shell folder or the temporary one, and a
 * helper adds the identifier where the folder is the application's own. A failed lookup travels
 * through the joins as an empty optional. Joined paths are only text: nothing here creates them.
 */
#include "platform/win32/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

std::optional<std::string> shell_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // Takes ownership before the result is checked, because the buffer is the caller's to free
    // even when the call fails.
    const CoTaskMemPtr<wchar_t> path(raw);
    if (FAILED(result) || raw == nullptr)
        return std::nullopt;
    return narrow(raw);
}

std::optional<std::string> temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // A buffer that is too small makes the call return the size it needs, above MAX_PATH, and the
    // buffer then holds no path.
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    std::wstring path(buffer, length);
    // "C:\Temp\" loses its last backslash, but "C:\" keeps it: "C:" alone means the current folder
    // on that drive.
    if (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return narrow(path);
}

std::optional<std::string> join(std::optional<std::string> base, const std::string& name) {
    if (!base)
        return std::nullopt;
    return *base + "\\" + name;
}

}  // namespace

std::optional<std::string> known_folder(Folder which, const std::string& identifier) {
    switch (which) {
        case Folder::AppData:
        case Folder::AppConfig:
            return join(shell_folder(FOLDERID_RoamingAppData), identifier);
        case Folder::AppLocalData:
        case Folder::AppCache:
            return join(shell_folder(FOLDERID_LocalAppData), identifier);
        case Folder::AppLog:
            return join(join(shell_folder(FOLDERID_LocalAppData), identifier), "logs");
        case Folder::Home:
            return shell_folder(FOLDERID_Profile);
        case Folder::Temp:
            return temp_folder();
        case Folder::Data:
        case Folder::Config:
            return shell_folder(FOLDERID_RoamingAppData);
        case Folder::LocalData:
        case Folder::Cache:
            return shell_folder(FOLDERID_LocalAppData);
    }
    return std::nullopt;
}

}  // namespace runtime::win32
