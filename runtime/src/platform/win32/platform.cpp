/*
 * Starts the Win32 side of the runtime, owns its windows and runs the main thread's message loop.
 * create_platform() prepares the process and the thread before any window exists; create_window()
 * then adds windows to windows_, and run() pumps messages until the last one reports its end
 * through window_destroyed(), which posts the quit message. The menu and web view backends refer
 * back to this object, so shutdown takes the windows down while those backends are still alive.
 */
#include "platform/win32/platform.hpp"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <utility>

#include "platform/win32/dpi_awareness.hpp"
#include "platform/win32/fatal_dialog.hpp"
#include "platform/win32/fixed_runtime.hpp"
#include "platform/win32/folders.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/window.hpp"

namespace runtime {

namespace {

constexpr UINT kReadyMessage = WM_APP + 1;

// The program has no console: a fatal error is shown in a dialog as well. Installed before main,
// so that a failure while the application context is built is seen too.
[[maybe_unused]] const bool fatal_dialog_installed = (win32::install_fatal_dialog(), true);

}  // namespace

Result<std::unique_ptr<Platform>> create_platform(const AppContext& context) {
    if (auto status = win32::point_engine_at_fixed_runtime(context.config.bundle); !status)
        return status.error();
    // Once per process and before any window: the DPI awareness, then COM for the shell and the
    // engine on this (the loop's) thread.
    win32::apply_dpi_awareness(win32::system_dpi_functions());
    // Only failures stop the start: S_FALSE, which says that COM was already initialized on this
    // thread in the same mode, passes.
    if (const HRESULT result =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        FAILED(result)) {
        return Error{
            "failed to initialize COM: " + win32::os_error_text(static_cast<DWORD>(result)),
            result};
    }
    return std::unique_ptr<Platform>(
        std::make_unique<win32::Win32Platform>(context, win32::make_engine()));
}

namespace win32 {

Win32Platform::Win32Platform(const AppContext& context, std::unique_ptr<Engine> engine)
    : app_(context), engine_(std::move(engine)) {}

// The windows are cleared by hand because the backends are declared after windows_ and would
// otherwise be destroyed before it. closing_ is set first, so that a window reporting its end
// meanwhile does not erase from the list being cleared.
Win32Platform::~Win32Platform() {
    closing_ = true;
    for (const auto& window : windows_)
        menu_backend_.window_gone(window->handle());
    windows_.clear();
}

std::optional<std::string> Win32Platform::folder(Folder which) const {
    return known_folder(which, app_.config.identifier);
}

Status Win32Platform::create_window(const WindowEntry& entry, const WindowIcon& icon,
                                    WebviewSetup setup) {
    auto window = Win32Window::create(*this, entry, icon, *engine_, std::move(setup));
    if (!window)
        return window.error();
    windows_.push_back(std::move(window).value());
    return ok_status();
}

// Erasing the entry destroys the Win32Window object, so the pointer is dead once this returns. A
// window not in the list, as one is until create_window() has added it, does not end the loop.
void Win32Platform::window_destroyed(Win32Window* window) {
    if (closing_)
        return;
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [window](const auto& owned) { return owned.get() == window; });
    if (found == windows_.end())
        return;
    windows_.erase(found);
    if (windows_.empty())
        PostQuitMessage(0);
}

void Win32Platform::page_gone(const std::string& webview_label) {
    if (!closing_)
        webview_backend_.page_gone(webview_label);
}

std::string Win32Platform::about_text() const {
    const std::string name = app_.config.product_name.value_or(app_.package.name);
    const std::string version = app_.config.version.value_or(app_.package.version.text());
    return name + " " + version;
}

const Win32Window* Win32Platform::find(std::string_view label) const {
    for (const auto& window : windows_) {
        // An entry whose native window is already gone is passed over, so callers can use the
        // handle they get without a null check.
        if (window->label() == label && window->handle() != nullptr)
            return window.get();
    }
    return nullptr;
}

std::vector<const Win32Window*> Win32Platform::windows_in_order() const {
    std::vector<const Win32Window*> out;
    for (const auto& window : windows_) {
        if (window->handle() != nullptr)
            out.push_back(window.get());
    }
    return out;
}

void Win32Platform::run(std::function<void()> on_ready) {
    // Queued before the loop starts, so on_ready runs from inside the loop, not ahead of it.
    PostThreadMessageW(GetCurrentThreadId(), kReadyMessage, 0, 0);
    MSG message;
    // GetMessageW gives 0 for the quit message and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Thread messages carry no window, so the same number sent to a window is not mistaken for
        // this one.
        if (message.hwnd == nullptr && message.message == kReadyMessage) {
            if (on_ready)
                std::exchange(on_ready, nullptr)();
            continue;
        }
        // Has to come before the normal dispatch, or a shortcut's key press would reach the
        // focused window as well.
        if (menu_backend_.translate_accelerator(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace win32
}  // namespace runtime
