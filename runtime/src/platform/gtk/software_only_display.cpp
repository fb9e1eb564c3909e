#include "platform/gtk/software_only_display.hpp"

#include <filesystem>
#include <system_error>

namespace runtime::gtk {
namespace {

// A GPU shows up as a DRM render node; a driver without one (older NVIDIA) as its control device.
bool has_graphics_device() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return std::filesystem::exists("/dev/nvidiactl", error);
}

}  // namespace

void draw_without_gl_on_software_only_display(WebKitSettings* settings) {
    // Asked once: devices do not come and go while windows are made.
    static const bool software_only = !has_graphics_device();
    if (software_only) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace runtime::gtk
