#include "platform/gtk/software_only_display.hpp"

#include <EGL/egl.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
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

// The dispatch library reads its driver list at its first call and keeps what it found.
void leave_process_without_gl_driver() {
    constexpr const char* kDriverList = "__EGL_VENDOR_LIBRARY_FILENAMES";
    const char* set = g_getenv(kDriverList);
    const std::optional<std::string> chosen =
        set != nullptr ? std::optional<std::string>(set) : std::nullopt;
    g_setenv(kDriverList, "", TRUE);
    (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (chosen)
        g_setenv(kDriverList, chosen->c_str(), TRUE);
    else
        g_unsetenv(kDriverList);
}

}  // namespace

bool start_gtk() {
    if (has_graphics_device())
        return gtk_init_check(nullptr, nullptr) != FALSE;
    // The engine reads this in each of its processes, GDK while it starts; values the user chose
    // are kept.
    if (g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") == nullptr)
        set_for_this_program("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    if (g_getenv("GDK_GL") == nullptr)
        set_for_this_program("GDK_GL", "disable");
    // Only where both hold does nothing in this process draw with GL.
    if (g_strcmp0(g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1") == 0 &&
        g_strcmp0(g_getenv("GDK_GL"), "disable") == 0)
        leave_process_without_gl_driver();
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

}  // namespace runtime::gtk
