/*
 * Defers a function to the message loop by posting a pointer to it to a message-only window, whose
 * procedure runs it. The first call creates that window on its own thread, so this thread must
 * pump messages, and functions posted from other threads run there as well.
 */
#include "platform/win32/loop_call.hpp"

#include <windows.h>

#include <memory>

namespace runtime::win32 {

namespace {

constexpr UINT kCallMessage = WM_APP + 3;
constexpr const wchar_t* kClass = L"LoopCallWindow";

LRESULT CALLBACK call_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kCallMessage) {
        // Takes back the ownership that travelled in the message, so the function is freed after
        // its one run.
        std::unique_ptr<std::function<void()>> call(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*call)();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND call_window() {
    static HWND window = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = call_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = kClass;
        RegisterClassExW(&window_class);
        return CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

}  // namespace

void call_soon(std::function<void()> function) {
    auto call = std::make_unique<std::function<void()>>(std::move(function));
    // Ownership is given up only once the message is queued; otherwise the function is freed
    // without running.
    if (PostMessageW(call_window(), kCallMessage, 0, reinterpret_cast<LPARAM>(call.get())) != FALSE)
        call.release();
}

}  // namespace runtime::win32
