#include "platform/gtk/software_only_display.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

#include "platform/gtk/own_environment.hpp"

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

bool start_gtk() {
    if (has_graphics_device())
        return gtk_init_check(nullptr, nullptr) != FALSE;
    // The engine reads this in each of its processes; a value the user chose is kept.
    if (g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") == nullptr)
        set_for_this_program("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    // GDK reads its GL switch only while it starts; nothing after that sees it.
    const bool choose_gl = g_getenv("GDK_GL") == nullptr;
    if (choose_gl)
        g_setenv("GDK_GL", "disable", TRUE);
    const bool started = gtk_init_check(nullptr, nullptr) != FALSE;
    if (choose_gl)
        g_unsetenv("GDK_GL");
    return started;
}

}  // namespace runtime::gtk
