/*
 * Answers web view queries by walking the platform's windows in order and reading the view each
 * one holds at that moment, so no separate list of web views has to be kept in step. Bounds and
 * event delivery resolve the label through the same lookup and return a not-found error when it
 * gives null.
 */
#include "platform/win32/webview_backend.hpp"

#include <windows.h>

#include "platform/win32/platform.hpp"
#include "platform/win32/window.hpp"

namespace runtime::win32 {

namespace {
Error webview_missing(std::string_view label) {
    return Error{"webview " + std::string(label) + " not found"};
}
}  // namespace

const Win32Window* Win32WebviewBackend::find(std::string_view label) const {
    for (const Win32Window* window : platform_.windows_in_order()) {
        // A window can keep its web view label after its view is gone, since WM_DESTROY resets the
        // view first. deliver_event dereferences view() on the strength of this check.
        if (window->webview_label() == label && window->view() != nullptr)
            return window;
    }
    return nullptr;
}

Result<std::vector<WebviewInfo>> Win32WebviewBackend::webviews() const {
    std::vector<WebviewInfo> out;
    for (const Win32Window* window : platform_.windows_in_order()) {
        if (window->view() != nullptr)
            out.push_back({window->webview_label(), window->label()});
    }
    return out;
}

Result<PhysicalRect> Win32WebviewBackend::webview_bounds(std::string_view label) const {
    const Win32Window* window = find(label);
    if (window == nullptr)
        return webview_missing(label);
    // The view fills its window's client area.
    RECT client{};
    GetClientRect(window->handle(), &client);
    // The position is relative to the client area, not to the screen.
    return PhysicalRect{{0, 0},
                        {static_cast<std::uint32_t>(client.right - client.left),
                         static_cast<std::uint32_t>(client.bottom - client.top)}};
}

Status Win32WebviewBackend::deliver_event(std::string_view label, const std::string& message) {
    const Win32Window* window = find(label);
    if (window == nullptr)
        return webview_missing(label);
    return window->view()->deliver_event(message);
}

}  // namespace runtime::win32
