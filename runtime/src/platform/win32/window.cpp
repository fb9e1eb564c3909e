/*
 * Creates a native window, puts an engine view in its client area and routes the window's
 * messages. create() makes the window hidden, sizes it once its DPI is known, then adds the icon
 * and the view, and leaves showing it to the view's ready callback. window_proc ties the native
 * handle to the object during WM_NCCREATE and passes later messages to handle(), which works on
 * the same entry, DPI and view. On teardown the view goes before its parent window, whether the
 * system or the destructor starts it.
 */
#include "platform/win32/window.hpp"

#include "platform/win32/images.hpp"
#include "platform/win32/platform.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/system_function.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/window_geometry.hpp"
#include "runtime/recovery.hpp"

namespace runtime::win32 {

namespace {

// Per-monitor DPI functions of Windows 10 1607 and later, with the system-wide fallbacks. Looked up
// by name like the DPI-awareness calls; when these lookups can go is said in dpi_functions.cpp.
unsigned window_dpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The static keeps this to one lookup per process; null means the system lacks the function.
    static const auto get_dpi =
        system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (get_dpi != nullptr) {
        if (const UINT dpi = get_dpi(hwnd); dpi != 0)
            return dpi;
    }
    // The device context gives the system-wide DPI, and if that cannot be read either, the scale
    // is taken as 100 %.
    const WindowDc dc(hwnd);
    const int dpi = dc.get() != nullptr ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

// Grows a client rectangle to the outer one for the given styles. The frame is added outwards from
// 0,0, so left and top can come back negative and the size has to be taken as a difference.
RECT adjusted_rect(int width, int height, DWORD style, DWORD ex_style, unsigned dpi) {
    RECT rect{0, 0, width, height};
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust_for_dpi =
        system_function<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    // The fallback also covers a failed call, not just a missing function. It takes no DPI, so the
    // frame it adds may not match the window's monitor.
    if (adjust_for_dpi == nullptr || adjust_for_dpi(&rect, style, FALSE, ex_style, dpi) == FALSE) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    return rect;
}

DWORD window_style(const WindowEntry& entry) {
    // An undecorated window loses its caption but keeps the sizing border and the minimize and
    // maximize bits, so the switches below apply to both kinds.
    DWORD style = entry.decorations
                      ? WS_OVERLAPPEDWINDOW
                      : (WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    // A window that cannot be resized cannot be maximized either, whatever its maximizable setting
    // says.
    if (!entry.resizable)
        style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (!entry.maximizable)
        style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!entry.minimizable)
        style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    // WS_CLIPCHILDREN keeps the window's own background painting from drawing over child windows.
    return style | WS_CLIPCHILDREN;
}

DWORD window_ex_style(const WindowEntry& entry) {
    DWORD ex_style = 0;
    // A tool window has no taskbar button, and it is left out of Alt-Tab too.
    if (entry.skip_taskbar)
        ex_style |= WS_EX_TOOLWINDOW;
    if (entry.always_on_top)
        ex_style |= WS_EX_TOPMOST;
    return ex_style;
}

Status register_class(const std::wstring& name, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Windows that share a class name reach this more than once, and registering a class twice
    // fails, so a class that is already known is used as it is.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &existing) != FALSE)
        return ok_status();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Windows accepts a system colour index plus one in place of a brush; the one keeps index 0
    // apart from a null brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = name.c_str();
    if (RegisterClassExW(&window_class) == 0) {
        const DWORD error = GetLastError();
        return Error{"failed to register the window class: " + os_error_text(error),
                     static_cast<long>(error)};
    }
    return ok_status();
}

}  // namespace

// A failure after the native window exists returns an error and drops the local owner, whose
// destructor destroys that window. The object lives on the heap because the window's user data and
// the view's callbacks hold its raw address, which must not change.
Result<std::unique_ptr<Win32Window>> Win32Window::create(Win32Platform& platform,
                                                         const WindowEntry& entry,
                                                         const WindowIcon& icon, Engine& engine,
                                                         WebviewSetup setup) {
    const std::wstring class_name =
        entry.window_classname ? widen(*entry.window_classname) : std::wstring(kWindowClass);
    if (auto registered = register_class(class_name, window_proc); !registered)
        return registered.error();

    std::unique_ptr<Win32Window> window(new Win32Window(platform, entry));
    const DWORD style = window_style(entry);
    const DWORD ex_style = window_ex_style(entry);
    // Messages arrive before this call returns. The object travels as the creation parameter so
    // that WM_NCCREATE can set its handle in time for them. The style lacks WS_VISIBLE, so nothing
    // appears yet.
    HWND hwnd = CreateWindowExW(ex_style, class_name.c_str(), widen(entry.title).c_str(), style,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, GetModuleHandleW(nullptr), window.get());
    if (hwnd == nullptr) {
        // Read at once, since a later system call could overwrite the error code.
        const DWORD error = GetLastError();
        return Error{"failed to create window `" + entry.label + "`: " + os_error_text(error),
                     static_cast<long>(error)};
    }

    // The inner size is logical; the monitor the window landed on decides the scale.
    window->dpi_ = window_dpi(hwnd);
    // At 144 DPI an 800 × 600 entry asks for a client area of 1200 × 900, and the frame comes on
    // top of that.
    const SIZE outer = window->outer_size(physical_pixels(entry.width, window->dpi_),
                                          physical_pixels(entry.height, window->dpi_));
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0;
    int y = 0;
    // Both coordinates are needed; one alone is ignored, and the window is centred or left where
    // the system put it.
    if (entry.x && entry.y) {
        x = physical_pixels(*entry.x, window->dpi_);
        y = physical_pixels(*entry.y, window->dpi_);
    } else if (entry.center) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
        // Centres the outer size in the work area, which leaves out the taskbar. With a work area
        // from 0 to 1920 and an outer width of 1216, x is 352. A window wider than the work area
        // gets a negative offset and overhangs both sides.
        x = monitor.rcWork.left + (monitor.rcWork.right - monitor.rcWork.left - outer.cx) / 2;
        y = monitor.rcWork.top + (monitor.rcWork.bottom - monitor.rcWork.top - outer.cy) / 2;
    } else {
        // Keeps the place the system chose, so the zeros in x and y are not used.
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(hwnd, nullptr, x, y, outer.cx, outer.cy, flags);

    // Greys out Close in the system menu and the title-bar button with it. A WM_CLOSE message
    // still closes the window, so the page's own close request below keeps working.
    if (!entry.closable)
        EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE,
                       MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);

    // The default icon is the title-bar icon only; the large icon stays unset.
    auto native = create_native_icon(icon);
    if (!native)
        return Error{"failed to create window `" + entry.label + "`: " + native.error().message};
    // WM_SETICON does not take ownership, so the object has to keep the icon alive as long as the
    // window uses it.
    window->small_icon_ = std::move(native).value();
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->small_icon_.get()));

    // Copied before setup is moved into the engine.
    window->webview_label_ = setup.label;
    auto view = engine.create_view(hwnd, entry, std::move(setup));
    if (!view)
        return view.error();
    window->view_ = std::move(view).value();
    // The callbacks hold a raw pointer, which relies on the window owning the view and destroying
    // it first. The close request is posted, not sent, so the callback returns before the close
    // destroys the view it came from.
    window->view_->on_window_requests(
        [window = window.get()](bool on) { window->set_page_fullscreen(on); },
        [window = window.get()] {
            if (window->hwnd_ != nullptr)
                PostMessageW(window->hwnd_, WM_CLOSE, 0, 0);
        });
    window->view_->describe_program(platform.app().config.product_name.value_or(entry.title),
                                    encode_png(icon.rgba, icon.width, icon.height));
    // The label is captured by value, so the report does not read from the window object.
    window->view_->on_page_gone(
        [&platform, label = window->webview_label_] { platform.page_gone(label); });
    // The WM_SIZE messages sent so far found no view to resize, so its first bounds are set here.
    window->fit_view();
    // Shown once its web view exists: never as an empty frame (behind the missing-runtime
    // dialog, or while the engine starts).
    window->view_->when_ready([window = window.get()] { window->show(); });
    return window;
}

// With the user data cleared, the messages DestroyWindow sends get default handling, so the
// platform is not called back about a window its owner is already deleting. If the system
// destroyed the window first, the handle is null and that part is skipped.
Win32Window::~Win32Window() {
    view_.reset();
    if (hwnd_ != nullptr) {
        // Late messages of a window being torn down must find nothing.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void Win32Window::show() {
    if (hwnd_ == nullptr || !entry_.visible)
        return;
    int show = entry_.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
    // Maximized replaces the choice made from the focus setting.
    if (entry_.maximized)
        show = SW_SHOWMAXIMIZED;
    ShowWindow(hwnd_, show);
    UpdateWindow(hwnd_);
    if (entry_.focus) {
        SetForegroundWindow(hwnd_);
        // Activation gave the window the focus and WM_SETFOCUS handed it to the view; where it
        // did not, the view takes it here.
        if (view_ && !holds_focus())
            view_->focus();
    }
}

void Win32Window::set_page_fullscreen(bool on) {
    // A value in framed_ means fullscreen is on. Without this check a second "on" would save the
    // frameless style over the original one, and an "off" without an "on" would read an empty
    // optional.
    if (hwnd_ == nullptr || on == framed_.has_value())
        return;
    if (on) {
        Framed framed;
        framed.style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
        framed.placement.length = sizeof framed.placement;
        // The placement holds the normal rectangle as well as the maximized state, so a maximized
        // window comes back maximized and still knows its smaller size.
        GetWindowPlacement(hwnd_, &framed.placement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
        framed_ = framed;
        SetWindowLongPtrW(hwnd_, GWL_STYLE,
                          framed.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
        // The full monitor rectangle, not the work area, so the window covers the taskbar as well.
        const RECT& screen = monitor.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                     screen.bottom - screen.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        return;
    }
    const Framed framed = *framed_;
    framed_.reset();
    // The style goes back before the placement, so the window is placed with its frame bits set
    // again. The last call moves and sizes nothing: SWP_FRAMECHANGED makes the system recalculate
    // the frame, which a style change alone does not do.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, framed.style);
    SetWindowPlacement(hwnd_, &framed.placement);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

bool Win32Window::holds_focus() const {
    // GetFocus sees just the calling thread's focus and gives null when another thread's window
    // has it.
    HWND focused = GetFocus();
    return focused != nullptr && (focused == hwnd_ || IsChild(hwnd_, focused) != FALSE);
}

// Reads the styles from the live window, not from the entry, so a frame taken away for fullscreen
// is not counted. With a frame of 8 pixels left, right and below and 31 above, 800 × 600 becomes
// -8, -31, 808, 608 and the result is 816 × 639.
SIZE Win32Window::outer_size(int width, int height) const {
    const RECT rect =
        adjusted_rect(width, height, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                      static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi_);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void Win32Window::fit_view() const {
    if (!view_)
        return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    view_->set_bounds(0, 0, client.right - client.left, client.bottom - client.top);
}

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* window =
            static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        window->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_GETMINMAXINFO can come before WM_NCCREATE, when no object is attached yet. Messages after
    // the pointer is cleared end here too.
    if (window == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    // This is the window's last message. The handle is cleared before the platform is told, so a
    // destructor run from window_destroyed does not destroy the window again. The label is read
    // before that call, and afterwards just the parameters are used.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->hwnd_ = nullptr;
        window->platform_.page_gone(window->webview_label_);
        window->platform_.window_destroyed(window);  // may delete the window object
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return window->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            // The limits are logical client sizes, while Windows wants outer physical ones: a
            // minimum width of 400 at 120 DPI becomes 500 plus the frame. A missing side counts as
            // 0 here, but its result is not stored, so the system's default stays for that side.
            const auto limit = [this](const std::optional<double>& width,
                                      const std::optional<double>& height) {
                return outer_size(width ? physical_pixels(*width, dpi_) : 0,
                                  height ? physical_pixels(*height, dpi_) : 0);
            };
            if (entry_.min_width || entry_.min_height) {
                const SIZE min = limit(entry_.min_width, entry_.min_height);
                if (entry_.min_width)
                    info->ptMinTrackSize.x = min.cx;
                if (entry_.min_height)
                    info->ptMinTrackSize.y = min.cy;
            }
            if (entry_.max_width || entry_.max_height) {
                const SIZE max = limit(entry_.max_width, entry_.max_height);
                if (entry_.max_width)
                    info->ptMaxTrackSize.x = max.cx;
                if (entry_.max_height)
                    info->ptMaxTrackSize.y = max.cy;
            }
            return 0;
        }
        case WM_DPICHANGED: {
            // Stored before the resize, because SetWindowPos can trigger WM_GETMINMAXINFO, which
            // scales the limits by this value.
            dpi_ = HIWORD(wparam);
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            // If the suggested size equals the current one no WM_SIZE follows, so the view is
            // fitted here as well.
            fit_view();
            return 0;
        }
        case WM_SIZE:
            // Minimised, the view is hidden (not shrunk to nothing); restored, it shows again.
            if (wparam == SIZE_MINIMIZED) {
                if (view_ && !minimized_)
                    view_->set_visible(false);
                minimized_ = true;
                return 0;
            }
            if (minimized_) {
                // Cleared before the view is shown, so a WM_SETFOCUS arriving meanwhile is passed
                // on to it.
                minimized_ = false;
                if (view_) {
                    view_->set_visible(true);
                    // The restore may have activated the window before this message came.
                    if (holds_focus())
                        view_->focus();
                }
            }
            fit_view();
            return 0;
        case WM_SETFOCUS:
            // Re-activation (Alt-Tab, the taskbar, a restore) gives the window the focus: it goes
            // on to the view, or typing would reach nothing until the page is clicked.
            if (view_ && !minimized_)
                view_->focus();
            return 0;
        case WM_DESTROY:
            // The view's controller closes while its parent window still exists; its late events
            // find nothing.
            view_.reset();
            // Done here because WM_NCDESTROY, which comes later, sets the handle to null.
            platform_.menus().window_gone(hwnd_);
            return 0;
        // A non-zero lparam is the handle of a control that sent the message, so it is not a menu
        // command. Commands the menus do not claim get default handling.
        case WM_COMMAND:
            // A menu bar item (from the menu, or its shortcut).
            if (lparam == 0 && platform_.menus().command(hwnd_, LOWORD(wparam)))
                return 0;
            return DefWindowProcW(hwnd_, message, wparam, lparam);
        // A child window gets no move message when its parent moves, so the view has to be told.
        case WM_MOVE:
            if (view_)
                view_->parent_moved();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

}  // namespace runtime::win32
