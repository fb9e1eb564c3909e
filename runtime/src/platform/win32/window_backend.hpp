// Window queries against the Win32 windows, the monitors and the pointer, in physical pixels.
#pragma once

#include "runtime/platform.hpp"

namespace runtime::win32 {

class Win32Platform;

// Holds nothing but a reference to the platform, which must therefore outlive it.
class Win32WindowBackend final : public WindowBackend {
public:
    explicit Win32WindowBackend(Win32Platform& platform) : platform_(platform) {}

    [[nodiscard]] Result<std::vector<std::string>> window_labels() const override;
    // An unknown label is the one error; the rest is a snapshot that may be out of date as soon as
    // it is returned.
    [[nodiscard]] Result<WindowState> window_state(std::string_view label) const override;
    [[nodiscard]] Result<std::vector<MonitorInfo>> monitors() const override;
    [[nodiscard]] Result<std::optional<MonitorInfo>> primary_monitor() const override;
    // Tells an unknown label, which is an error, from a window on no monitor, which is an empty
    // optional.
    [[nodiscard]] Result<std::optional<MonitorInfo>> current_monitor(
        std::string_view label) const override;
    [[nodiscard]] Result<PhysicalPosition> cursor_position() const override;
    // Passing false restores the window, which also brings a minimized one back.
    Status set_maximized(std::string_view label, bool maximized) override;

private:
    Win32Platform& platform_;
};

}  // namespace runtime::win32
