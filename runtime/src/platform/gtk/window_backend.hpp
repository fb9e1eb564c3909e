// Window queries against the GTK windows, the GDK monitors and the pointer.
#pragma once

#include "runtime/platform.hpp"

namespace runtime::gtk {

class GtkPlatform;

// Holds no window state of its own: labels are resolved through the platform on each call, so
// results reflect the moment of the call.
class GtkWindowBackend final : public WindowBackend {
public:
    explicit GtkWindowBackend(GtkPlatform& platform) : platform_(platform) {}

    [[nodiscard]] Result<std::vector<std::string>> window_labels() const override;
    [[nodiscard]] Result<WindowState> window_state(std::string_view label) const override;
    [[nodiscard]] Result<std::vector<MonitorInfo>> monitors() const override;
    [[nodiscard]] Result<std::optional<MonitorInfo>> primary_monitor() const override;
    // An error means the label is unknown; an empty optional means the window exists but is on no
    // known monitor.
    [[nodiscard]] Result<std::optional<MonitorInfo>> current_monitor(
        std::string_view label) const override;
    [[nodiscard]] Result<PhysicalPosition> cursor_position() const override;
    Status set_maximized(std::string_view label, bool maximized) override;

private:
    // Borrowed, so the platform must outlive this backend.
    GtkPlatform& platform_;
};

}  // namespace runtime::gtk
