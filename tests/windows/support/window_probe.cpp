/*
 * Reads window state back through Win32 calls, so that tests can check what a program really put
 * on the screen. window_metrics examines one window and uses icon_pixels to turn its small icon
 * into raw bytes. list_top_level_windows nests two enumerations: add_window runs for each
 * top-level window and starts a second one, whose callback add_control fills that window's control
 * list. The stack measurement stands apart and looks at the calling thread's memory, not at a
 * window.
 */
#include "support/window_probe.hpp"

#include <windows.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/system_function.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

// Returns an empty vector when the icon cannot be read, has no colour bitmap or fails to convert.
// In the last case width and height are already set, so callers should test the vector and not the
// sizes.
std::vector<std::uint8_t> icon_pixels(HICON icon, int& width, int& height) {
    ICONINFO info{};
    if (GetIconInfo(icon, &info) == FALSE)
        return {};
    // GetIconInfo hands the caller copies of the icon's two bitmaps.
    const BitmapHandle colour(info.hbmColor);
    const BitmapHandle mask(info.hbmMask);
    std::vector<std::uint8_t> pixels;
    BITMAP bitmap{};
    if (colour && GetObjectW(colour.get(), sizeof bitmap, &bitmap) != 0) {
        width = bitmap.bmWidth;
        height = bitmap.bmHeight;
        BITMAPINFO request{};
        request.bmiHeader.biSize = sizeof request.bmiHeader;
        request.bmiHeader.biWidth = width;
        request.bmiHeader.biHeight = -height;  // top-down rows
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        // At four bytes a pixel the rows need no padding: a 32 by 32 icon takes 4096 bytes.
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const WindowDc screen(nullptr);
        if (GetDIBits(screen.get(), colour.get(), 0, static_cast<UINT>(height), pixels.data(),
                      &request, DIB_RGB_COLORS) == 0)
            pixels.clear();
    }
    return pixels;
}

}  // namespace

Result<WindowMetrics> window_metrics(NativeWindow window) {
    const auto hwnd = static_cast<HWND>(window);
    if (IsWindow(hwnd) == FALSE)
        return Error{"no such window"};
    WindowMetrics metrics;
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    // GetWindowTextLengthW may report more than the real length, so the count actually copied
    // decides the final size.
    title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), length + 1)));
    metrics.title = narrow(title);
    metrics.visible = IsWindowVisible(hwnd) != FALSE;

    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows lacks this export, and a static import would
    // stop the program from loading there. A dpi of 0 means the function was not found.
    const auto get_dpi = system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    metrics.dpi = get_dpi != nullptr ? get_dpi(hwnd) : 0;

    RECT client{};
    GetClientRect(hwnd, &client);
    metrics.client_width = client.right - client.left;
    metrics.client_height = client.bottom - client.top;
    // These are screen coordinates, so the size is a difference: edges at 100 and 900 give a width
    // of 800.
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    metrics.outer_width = outer.right - outer.left;
    metrics.outer_height = outer.bottom - outer.top;

    metrics.has_big_icon = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0;
    // The icon still belongs to the window, so it is read here but not destroyed.
    if (auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
        small != nullptr) {
        metrics.small_icon_bgra =
            icon_pixels(small, metrics.small_icon_width, metrics.small_icon_height);
    }
    return metrics;
}

void resize_window(NativeWindow window, int outer_width, int outer_height) {
    // The flags make Windows ignore the zero position and the null insert-after handle, so only
    // the size changes and focus stays where it is.
    SetWindowPos(static_cast<HWND>(window), nullptr, 0, 0, outer_width, outer_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void close_window(NativeWindow window) {
    // Posted, not sent: the call returns at once, and the window sees WM_CLOSE when its thread
    // next pumps messages.
    PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0);
}

namespace {

std::string window_text(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    return narrow(text);
}

std::string class_of(HWND hwnd) {
    wchar_t name[256];
    // A failed call returns 0, which gives an empty name.
    const int length = GetClassNameW(hwnd, name, 256);
    return narrow(std::wstring_view(name, static_cast<std::size_t>(length > 0 ? length : 0)));
}

BOOL CALLBACK add_control(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<ControlInfo>*>(list)->push_back(
        {class_of(hwnd), window_text(hwnd)});
    // Returning FALSE would end the enumeration early.
    return TRUE;
}

BOOL CALLBACK add_window(HWND hwnd, LPARAM list) {
    TopLevelWindow window;
    window.handle = reinterpret_cast<std::uintptr_t>(hwnd);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    window.process_id = process;
    window.class_name = class_of(hwnd);
    window.title = window_text(hwnd);
    window.visible = IsWindowVisible(hwnd) != FALSE;
    RECT client{};
    GetClientRect(hwnd, &client);
    window.client_width = client.right - client.left;
    window.client_height = client.bottom - client.top;
    // EnumChildWindows also visits children of children, so nested controls land in the same flat
    // list. It has to finish before window is moved into the result.
    EnumChildWindows(hwnd, add_control, reinterpret_cast<LPARAM>(&window.controls));
    reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(std::move(window));
    return TRUE;
}

}  // namespace

std::vector<TopLevelWindow> list_top_level_windows() {
    std::vector<TopLevelWindow> windows;
    EnumWindows(add_window, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool has_console_window() {
    return GetConsoleWindow() != nullptr;
}

std::size_t current_thread_stack_reservation() {
    // The stack's reservation is one allocation: walk its regions from the allocation base.
    MEMORY_BASIC_INFORMATION here{};
    // Any address inside the current stack will do for the query, and a local variable has one.
    const int local = 0;
    if (VirtualQuery(&local, &here, sizeof here) == 0)
        return 0;
    std::size_t reserved = 0;
    auto* address = static_cast<const char*>(here.AllocationBase);
    MEMORY_BASIC_INFORMATION region{};
    // Each query covers just one run of pages with equal state, so reserved, guard and committed
    // parts are added up. With a 1 MiB reservation the sum is 0x100000 however much of it is
    // committed. The walk ends where another allocation base begins.
    while (VirtualQuery(address, &region, sizeof region) != 0 &&
           region.AllocationBase == here.AllocationBase) {
        reserved += region.RegionSize;
        address += region.RegionSize;
    }
    return reserved;
}

}  // namespace runtime::win32
