// The Win32 backend of the runtime: a message loop on the main thread, native windows whose web
// views come from the engine (WebView2, or the stand-in in test programs), the known folders and
// the shell launcher.
#pragma once

#include <memory>
#include <vector>

#include "platform/win32/engine.hpp"
#include "platform/win32/images.hpp"
#include "platform/win32/launcher.hpp"
#include "platform/win32/menu_backend.hpp"
#include "platform/win32/webview_backend.hpp"
#include "platform/win32/window_backend.hpp"
#include "runtime/platform.hpp"

namespace runtime::win32 {

class Win32Window;

class Win32Platform final : public Platform {
public:
    Win32Platform(const AppContext& context, std::unique_ptr<Engine> engine);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    // Local origins are "http://<protocol>.localhost" (the engine's https form is not used).
    [[nodiscard]] std::string local_scheme() const override { return "http"; }
    [[nodiscard]] std::string local_host(std::string_view protocol) const override {
        return std::string(protocol) + ".localhost";
    }
    [[nodiscard]] std::optional<std::string> folder(Folder which) const override;
    Launcher& launcher() override { return launcher_; }
    Status create_window(const WindowEntry& entry, const WindowIcon& icon,
                         WebviewSetup setup) override;
    void run(std::function<void()> on_ready) override;
    WindowBackend& window_backend() override { return window_backend_; }
    WebviewBackend& webview_backend() override { return webview_backend_; }
    [[nodiscard]] const ImageDecoder& image_decoder() const override { return image_decoder_; }
    MenuBackend& menu_backend() override { return menu_backend_; }
    Win32MenuBackend& menus() { return menu_backend_; }
    [[nodiscard]] const AppContext& app() const { return app_; }
    // "<product> <version>", what the About item shows.
    [[nodiscard]] std::string about_text() const;

    // Called by a window as its native window goes; the last one ends the loop.
    void window_destroyed(Win32Window* window);
    // Called when a web view's page is replaced, or its window goes.
    void page_gone(const std::string& webview_label);
    // The live window with this label, or null.
    [[nodiscard]] const Win32Window* find(std::string_view label) const;
    // The live windows, in the order they were created.
    [[nodiscard]] std::vector<const Win32Window*> windows_in_order() const;

private:
    const AppContext& app_;
    std::unique_ptr<Engine> engine_;
    ShellLauncher launcher_;
    // In the order they were created.
    std::vector<std::unique_ptr<Win32Window>> windows_;
    bool closing_ = false;
    Win32WindowBackend window_backend_{*this};
    Win32WebviewBackend webview_backend_{*this};
    WicDecoder image_decoder_;
    Win32MenuBackend menu_backend_{*this};
};

}  // namespace runtime::win32
