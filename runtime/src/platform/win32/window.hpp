// One native window with its web view, created from a WindowEntry: the inner size in logical
// pixels scaled by the monitor's DPI, the size limits through WM_GETMINMAXINFO, the system frame,
// and the default window icon as the small (title-bar) icon.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/win32/engine.hpp"
#include "platform/win32/handles.hpp"
#include "runtime/config.hpp"
#include "runtime/context.hpp"

namespace runtime::win32 {

class Win32Platform;

class Win32Window {
public:
    static Result<std::unique_ptr<Win32Window>> create(Win32Platform& platform,
                                                       const WindowEntry& entry,
                                                       const WindowIcon& icon, Engine& engine,
                                                       WebviewSetup setup);
    ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    [[nodiscard]] HWND handle() const { return hwnd_; }
    [[nodiscard]] const std::string& label() const { return entry_.label; }
    [[nodiscard]] unsigned dpi() const { return dpi_; }
    [[nodiscard]] const std::string& webview_label() const { return webview_label_; }
    [[nodiscard]] EngineView* view() const { return view_.get(); }

private:
    Win32Window(Win32Platform& platform, const WindowEntry& entry)
        : platform_(platform), entry_(entry) {}
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // The outer size whose client area is `width` × `height` physical pixels at the current DPI.
    [[nodiscard]] SIZE outer_size(int width, int height) const;
    void fit_view() const;
    // Shows the window as its entry says (once its web view exists).
    void show();
    // Whether the keyboard focus is in this window or one of its child windows.
    [[nodiscard]] bool holds_focus() const;
    // The page's HTML fullscreen: the window fills its monitor without a frame, then gets its
    // frame, style and place back.
    void set_page_fullscreen(bool on);

    struct Framed {
        LONG_PTR style = 0;
        WINDOWPLACEMENT placement{};
    };

    Win32Platform& platform_;
    WindowEntry entry_;
    std::string webview_label_;
    HWND hwnd_ = nullptr;
    unsigned dpi_ = 96;
    bool minimized_ = false;
    std::optional<Framed> framed_;  // the window as it was before the page went fullscreen
    IconHandle small_icon_;
    std::unique_ptr<EngineView> view_;
};

// The window class every window of this backend uses unless its entry names its own.
inline constexpr const wchar_t* kWindowClass = L"WebviewHostWindow";

}  // namespace runtime::win32
