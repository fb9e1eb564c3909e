// The GTK 3 + WebKitGTK 4.1 backend of the runtime.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "platform/gtk/gio_launcher.hpp"
#include "platform/gtk/glib_handles.hpp"
#include "runtime/platform.hpp"

namespace runtime::gtk {

class BrowserWindow;

class GtkPlatform final : public Platform {
public:
    explicit GtkPlatform(const AppContext& context);
    // Defined in the source file, where BrowserWindow is complete, as deleting the owned windows
    // requires.
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    [[nodiscard]] std::string local_scheme() const override { return "app"; }
    // The protocol is ignored, so every one gets the same host.
    [[nodiscard]] std::string local_host(std::string_view /*protocol*/) const override { return "localhost"; }
    [[nodiscard]] std::optional<std::string> folder(Folder which) const override;
    Launcher& launcher() override { return launcher_; }
    Status create_window(const WindowEntry& entry, const WindowIcon& icon, WebviewSetup setup) override;
    void run(std::function<void()> on_ready) override;

    // Called by a window whose widget is being destroyed; the last one ends the loop.
    void window_destroyed(BrowserWindow* window);

    // A closing window stops counting when it leaves the map, slightly before its object is
    // deleted.
    [[nodiscard]] std::size_t window_count() const { return windows_.size(); }

private:
    WebKitWebContext* web_context(const WebviewSetup& setup);
    void shut_down();

    // Held by reference: the context given to the constructor must outlive the platform.
    const AppContext& app_;
    GioLauncher launcher_;
    // Empty until the first window is created, and again once shut_down has run.
    GObjectPtr<WebKitWebContext> context_;
    std::function<AssetResponse(std::string_view)> serve_;
    // Each key is the address of the object its value owns.
    std::map<BrowserWindow*, std::unique_ptr<BrowserWindow>> windows_;
    bool closing_ = false;
};

}  // namespace runtime::gtk
