/*
 * Answers window, monitor and pointer queries by reading Win32 state at the time of the call, so
 * no result is cached. Queries about one window resolve its label through the platform and return
 * a not-found error when it is unknown. The three monitor queries build their results with the
 * same helper and so report the same fields. set_maximized is the one call that changes a window.
 */
#include "platform/win32/window_backend.hpp"

#include <windows.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/platform.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/system_function.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/window.hpp"
#include "platform/win32/window_geometry.hpp"

namespace runtime::win32 {

namespace {

// An inverted rectangle gives size 0; without the clamp a width of -1 would become 4294967295. The
// position may be negative, as on a monitor left of the primary one.
PhysicalRect physical_rect(const RECT& rect) {
    return {{rect.left, rect.top},
            {static_cast<std::uint32_t>(std::max(0L, rect.right - rect.left)),
             static_cast<std::uint32_t>(std::max(0L, rect.bottom - rect.top))}};
}

// The monitor's DPI (Windows 8.1 and later), with the system-wide fallback. Looked up by name like
// the DPI-awareness calls; when this lookup can go is said in dpi_functions.cpp.
unsigned monitor_dpi(HMONITOR monitor) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto get_dpi =
        system_function<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    // A DPI of zero counts as a failure. One axis is enough because Windows reports the same value
    // for both.
    if (get_dpi != nullptr && SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) &&
        x != 0)
        return x;
    // A null window stands for the whole screen.
    const WindowDc screen(nullptr);
    const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

MonitorInfo monitor_info(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that it was given the larger structure, so it fills in the
    // device name too. If the call fails, the zeroed fields give an empty name and empty
    // rectangles.
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    MonitorInfo out;
    out.name = narrow(info.szDevice);
    out.bounds = physical_rect(info.rcMonitor);
    out.work_area = physical_rect(info.rcWork);
    // 144 DPI gives 1.5.
    out.scale_factor = static_cast<double>(monitor_dpi(monitor)) / kBaseDpi;
    return out;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC /*dc*/, LPRECT /*rect*/, LPARAM list) {
    reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(monitor_info(monitor));
    // TRUE keeps the enumeration going to the next monitor.
    return TRUE;
}

Error window_missing(std::string_view label) {
    return Error{"window " + std::string(label) + " not found"};
}

bool dark_apps_theme() {
    // Starts as light, so a missing or unreadable setting counts as the light theme.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

}  // namespace

Result<std::vector<std::string>> Win32WindowBackend::window_labels() const {
    std::vector<std::string> labels;
    for (const Win32Window* window : platform_.windows_in_order())
        labels.push_back(window->label());
    return labels;
}

Result<WindowState> Win32WindowBackend::window_state(std::string_view label) const {
    const Win32Window* window = platform_.find(label);
    if (window == nullptr)
        return window_missing(label);
    HWND hwnd = window->handle();
    WindowState state;
    // The reported length can exceed the real one, and the text may change between the two calls,
    // so the string is cut to the count actually copied. The extra unit is room for the
    // terminator.
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), length + 1)));
    state.title = narrow(title);

    RECT client{};
    GetClientRect(hwnd, &client);
    // Treats the rectangle as two points and moves both to screen coordinates, so inner and outer
    // can be compared. A client area of 800 × 600 whose corner is at 108, 131 becomes 108, 131,
    // 908, 731.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    state.inner = physical_rect(client);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    state.outer = physical_rect(outer);
    state.scale_factor = static_cast<double>(window->dpi()) / kBaseDpi;
    // This is the user's setting for apps, so it is the same for all windows.
    state.theme = dark_apps_theme() ? Theme::Dark : Theme::Light;

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    state.focused = GetForegroundWindow() == hwnd;
    state.visible = IsWindowVisible(hwnd) != FALSE;
    state.enabled = IsWindowEnabled(hwnd) != FALSE;
    state.minimized = IsIconic(hwnd) != FALSE;
    state.maximized = IsZoomed(hwnd) != FALSE;
    state.fullscreen = false;
    // WS_CAPTION is made of two bits, one of them the plain border, so a test for non-zero would
    // take a bordered window for a decorated one.
    state.decorated = (style & WS_CAPTION) == WS_CAPTION;
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    state.minimizable = (style & WS_MINIMIZEBOX) != 0;
    // Reads back the state that creation sets for a window that is not closable. A missing item is
    // reported as -1, which has all bits set and is no real state.
    const UINT close_state = GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
    state.closable =
        close_state != static_cast<UINT>(-1) && (close_state & (MF_DISABLED | MF_GRAYED)) == 0;
    state.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
    return state;
}

Result<std::vector<MonitorInfo>> Win32WindowBackend::monitors() const {
    std::vector<MonitorInfo> out;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

Result<std::optional<MonitorInfo>> Win32WindowBackend::primary_monitor() const {
    // The primary monitor is the one that holds the desktop's origin.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
    // Having no monitor is an empty result, not an error.
    if (monitor == nullptr)
        return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>(monitor_info(monitor));
}

Result<std::optional<MonitorInfo>> Win32WindowBackend::current_monitor(
    std::string_view label) const {
    const Win32Window* window = platform_.find(label);
    if (window == nullptr)
        return window_missing(label);
    // DEFAULTTONULL gives null for a window that lies outside all monitors, where the
    // nearest-monitor option would name one it does not touch.
    HMONITOR monitor = MonitorFromWindow(window->handle(), MONITOR_DEFAULTTONULL);
    if (monitor == nullptr)
        return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>(monitor_info(monitor));
}

Result<PhysicalPosition> Win32WindowBackend::cursor_position() const {
    POINT point{};
    if (GetCursorPos(&point) == FALSE) {
        const DWORD error = GetLastError();
        return Error{"failed to read the pointer position: " + os_error_text(error),
                     static_cast<long>(error)};
    }
    return PhysicalPosition{point.x, point.y};
}

Status Win32WindowBackend::set_maximized(std::string_view label, bool maximized) {
    const Win32Window* window = platform_.find(label);
    if (window == nullptr)
        return window_missing(label);
    // ShowWindow returns whether the window was visible before, not whether it succeeded, so there
    // is no failure to pass on.
    ShowWindow(window->handle(), maximized ? SW_MAXIMIZE : SW_RESTORE);
    return ok_status();
}

}  // namespace runtime::win32
