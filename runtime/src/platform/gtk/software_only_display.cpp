#include "platform/gtk/software_only_display.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>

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

// The engine still sets up EGL once in the UI process, as the first page load starts its web
// process; loading the software rasteriser (and the shader compiler it links) is most of that.
// Loaded here on a thread of its own, in parallel with GTK's start and the window's set-up, the
// engine finds it loaded. The display made for it stays open: closing it would unload the driver.
void load_gl_driver_meanwhile() {
    std::thread([] {
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (egl == nullptr)
            return;
        using GetPlatformDisplay = void* (*)(unsigned, void*, const intptr_t*);
        using Initialize = unsigned (*)(void*, int*, int*);
        const auto get_display =
            reinterpret_cast<GetPlatformDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
        const auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
        constexpr unsigned kPlatformSurfaceless = 0x31DD;  // EGL_PLATFORM_SURFACELESS_MESA
        if (get_display == nullptr || initialize == nullptr)
            return;
        if (void* display = get_display(kPlatformSurfaceless, nullptr, nullptr); display != nullptr)
            (void)initialize(display, nullptr, nullptr);
    }).detach();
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
    // From here on the environment is only read.
    load_gl_driver_meanwhile();
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

}  // namespace runtime::gtk
