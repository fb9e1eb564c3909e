// The GTK 3 + WebKitGTK 4.1 backend of the runtime.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "features/downloads/gtk/downloads.hpp"
#include "features/profile/gtk/profile_instance.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/images.hpp"
#include "platform/gtk/launcher.hpp"
#include "platform/gtk/menu_backend.hpp"
#include "platform/gtk/webview_backend.hpp"
#include "platform/gtk/window_backend.hpp"
#include "runtime/platform.hpp"
#include "runtime/site_permissions.hpp"

namespace runtime::gtk {

class BrowserWindow;

class GtkPlatform final : public Platform {
public:
    explicit GtkPlatform(const AppContext& context);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    [[nodiscard]] std::string local_scheme() const override { return "app"; }
    [[nodiscard]] std::string local_host(std::string_view /*protocol*/) const override {
        return "localhost";
    }
    [[nodiscard]] std::optional<std::string> folder(Folder which) const override;
    Launcher& launcher() override { return launcher_; }
    Status create_window(const WindowEntry& entry, const WindowIcon& icon,
                         WebviewSetup setup) override;
    void run(std::function<void()> on_ready) override;
    WindowBackend& window_backend() override { return window_backend_; }
    WebviewBackend& webview_backend() override { return webview_backend_; }
    MenuBackend& menu_backend() override { return menu_backend_; }
    [[nodiscard]] const ImageDecoder& image_decoder() const override { return image_decoder_; }

    // Called by a window whose widget is being destroyed; the last one ends the loop.
    void window_destroyed(BrowserWindow* window);
    // Called when a window's page is replaced by another document, or the window goes.
    void page_gone(const std::string& label);

    // The live window with this label, or null.
    [[nodiscard]] BrowserWindow* find(std::string_view label) const;
    // The live windows, in the order they were created.
    [[nodiscard]] std::vector<BrowserWindow*> windows_in_order() const;
    [[nodiscard]] const AppContext& app() const { return app_; }
    // The answers to site permission requests: one store for the process, every window's.
    [[nodiscard]] SitePermissions& site_permissions() { return site_permissions_; }

private:
    WebKitWebContext* web_context(const WebviewSetup& setup);
    void shut_down();
    // Holds the profile, hands this start over to its holder, or tells the user why neither
    // happened (the holder is in another session, or does not answer and the user quits).
    Status claim_profile(const std::string& profile);
    // A later start on this profile asked for a window: it gets one like the first window.
    void open_another_window();

    const AppContext& app_;
    GioLauncher launcher_;
    GObjectPtr<WebKitWebContext> context_;
    std::function<AssetResponse(std::string_view)> serve_;
    // In creation order; a window leaves as soon as its widgets are being destroyed.
    std::vector<std::unique_ptr<BrowserWindow>> windows_;
    bool closing_ = false;
    // Set-up the first page does not need: it runs once the first window has started its page,
    // while the engine starts its processes.
    std::vector<std::function<void()>> while_engine_starts_;
    // The profile is this process's alone; a start that found it held hands over and ends.
    std::unique_ptr<ProfileInstance> instance_;
    bool handed_over_ = false;
    struct FirstWindow {
        WindowEntry entry;
        WindowIcon icon;
        WebviewSetup setup;
    };
    std::optional<FirstWindow> first_window_;
    GtkWindowBackend window_backend_{*this};
    GtkWebviewBackend webview_backend_{*this};
    GtkMenuBackend menu_backend_{*this};
    PixbufDecoder image_decoder_;
    Downloads downloads_{*this};
    SitePermissions site_permissions_;
};

}  // namespace runtime::gtk
