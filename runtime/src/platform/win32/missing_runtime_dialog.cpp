#include "platform/win32/missing_runtime_dialog.hpp"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "platform/win32/fatal_dialog.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/task_dialog.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

HRESULT CALLBACK on_dialog_event(HWND /*dialog*/, UINT notification, WPARAM /*wparam*/,
                                 LPARAM lparam, LONG_PTR /*data*/) {
    if (notification == TDN_HYPERLINK_CLICKED) {
        // The dialog stays open; the address goes to the system's default handler.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                      SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
    // This dialog is what the user needs to know; the fatal end that follows adds none.
    note_user_told();
    const std::wstring url = widen(kWebview2DownloadUrl);
    const std::wstring text =
        L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a "
        L"href=\"" +
        url + L"\">" + url +
        L"</a>\n\nYou may have it installed on another user account, but it is not available for "
        L"this one.";

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = on_dialog_event;

    // Without the task dialog, a message box says the same.
    if (!show_task_dialog(config)) {
        const std::wstring plain =
            L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it "
            L"from " +
            url +
            L"\n\nYou may have it installed on another user account, but it is not available for "
            L"this one.";
        MessageBoxW(nullptr, plain.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
}

}  // namespace runtime::win32
