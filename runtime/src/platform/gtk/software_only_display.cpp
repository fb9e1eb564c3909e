#include "platform/gtk/software_only_display.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// Set by `start_gtk` on the main thread, read there afterwards.
bool software_only = false;

// The loading thread, while it runs. The process must not end under it: the libraries it is
// inside would be torn down around it.
struct Loading {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
};
Loading& loading() {
    static Loading* state = new Loading;  // outlives every exit handler
    return *state;
}

void wait_for_loading() {
    Loading& state = loading();
    std::unique_lock guard(state.lock);
    // A driver that never ends its set-up does not hold the exit for good.
    state.ended.wait_for(guard, std::chrono::seconds(5), [&] { return !state.running; });
}

void load_driver() {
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
    software_only = true;
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

void load_gl_driver_meanwhile() {
    if (!software_only)
        return;
    static bool started = false;
    if (std::exchange(started, true))
        return;
    loading().running = true;
    std::atexit(wait_for_loading);
    std::thread([] {
        load_driver();
        Loading& state = loading();
        const std::lock_guard guard(state.lock);
        state.running = false;
        state.ended.notify_all();
    }).detach();
}

}  // namespace runtime::gtk
