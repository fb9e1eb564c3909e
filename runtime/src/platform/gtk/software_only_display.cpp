#include "platform/gtk/software_only_display.hpp"

#include <gtk/gtk.h>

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

// Asked once: devices do not come and go while the program starts and makes windows.
bool software_only() {
    static const bool answer = !has_graphics_device();
    return answer;
}

}  // namespace

bool start_gtk() {
    // GDK reads its GL switch while it starts; programs started later get the environment as it
    // was.
    const bool without_gl = software_only() && g_getenv("GDK_GL") == nullptr;
    if (without_gl)
        g_setenv("GDK_GL", "disable", TRUE);
    const bool started = gtk_init_check(nullptr, nullptr) != FALSE;
    if (without_gl)
        g_unsetenv("GDK_GL");
    return started;
}

void draw_without_gl_on_software_only_display(WebKitSettings* settings) {
    if (software_only()) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace runtime::gtk
