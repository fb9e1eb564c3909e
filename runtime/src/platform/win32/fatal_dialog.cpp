/*
 * Tells the user that the process cannot go on: hides its visible windows, puts the title, heading
 * and text together, and shows a task dialog, or a message box if that cannot be shown. Installing
 * it hands a small adapter to the fatal path, which passes the message on to the dialog. A
 * process-wide flag, once set, makes the dialog function return before it hides or shows anything.
 */
#include "platform/win32/fatal_dialog.hpp"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/system_function.hpp"
#include "platform/win32/task_dialog.hpp"
#include "platform/win32/wide_text.hpp"
#include "runtime/fatal.hpp"

namespace runtime::win32 {

namespace {

// Atomic because the thread that sets it need not be the one that meets the fatal error.
std::atomic<bool> user_told{false};

// The product's name from the program's version resource; the program's file name without its
// extension when it has none.
std::wstring product_name() {
    std::wstring path(MAX_PATH, L'\0');
    // On failure the length is 0, so the path is empty, the version lookup is skipped and the
    // generic name comes back.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    // Found by name, so a missing version.dll costs only the nicer name and not the dialog.
    static const auto info_size =
        system_function<SizeFn>(L"version.dll", "GetFileVersionInfoSizeW");
    static const auto info = system_function<InfoFn>(L"version.dll", "GetFileVersionInfoW");
    static const auto query = system_function<QueryFn>(L"version.dll", "VerQueryValueW");
    if (info_size != nullptr && info != nullptr && query != nullptr && !path.empty()) {
        DWORD ignored = 0;
        const DWORD size = info_size(path.c_str(), &ignored);
        std::vector<unsigned char> block(size);
        void* value = nullptr;
        UINT length = 0;
        // The resource's one language: neutral, Unicode (the block the build writes).
        if (size > 0 && info(path.c_str(), 0, size, block.data()) != FALSE &&
            query(block.data(), L"\\StringFileInfo\\000004b0\\ProductName", &value, &length) !=
                FALSE &&
            value != nullptr && length > 1) {
            // The length counts the closing null: "Demo" is reported as 5 and 4 characters are
            // kept.
            return std::wstring(static_cast<const wchar_t*>(value), length - 1);
        }
    }
    const auto slash = path.find_last_of(L"\\/");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    // "demo.exe" becomes "demo"; a name whose only dot comes first, such as ".demo", stays whole.
    if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return name.empty() ? std::wstring(L"This program") : name;
}

BOOL CALLBACK hide_own_window(HWND window, LPARAM /*unused*/) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The asynchronous call does not wait for the window's own thread, which may be hanging.
    if (process == GetCurrentProcessId() && IsWindowVisible(window) != FALSE)
        ShowWindowAsync(window, SW_HIDE);
    return TRUE;
}

void fatal_notice(std::string_view message) {
    show_fatal_dialog(message);
}

}  // namespace

void install_fatal_dialog() {
    set_fatal_notice(fatal_notice);
}

void note_user_told() {
    user_told.store(true);
}

void show_fatal_dialog(std::string_view message) {
    if (user_told.load())
        return;
    EnumWindows(hide_own_window, 0);

    const std::wstring name = product_name();
    const std::wstring heading = name + L" cannot continue";
    const std::wstring text = widen(fatal_notice_text(message));

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    // The structure keeps bare pointers, so the three strings must live until the dialog has
    // closed.
    config.pszWindowTitle = name.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = heading.c_str();
    config.pszContent = text.c_str();

    // Without the task dialog, a message box says the same.
    if (!show_task_dialog(config)) {
        const std::wstring plain = heading + L".\n\n" + text;
        MessageBoxW(nullptr, plain.c_str(), name.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
}

}  // namespace runtime::win32
