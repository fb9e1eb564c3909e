#include "platform/gtk/software_only_display.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <string_view>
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

// Set on the main thread before any window exists, read there afterwards.
bool started_without_gl = false;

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
    started_without_gl = without_gl && started;
    return started;
}

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
    if (!started_without_gl)
        return webkit_web_context_new_with_website_data_manager(data);
    // Other threads may log meanwhile: everything but the one note goes on as before.
    const GLogFunc previous = g_log_set_default_handler(
        +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer user_data) {
            constexpr std::string_view kNoGl =
                "Disabled hardware acceleration because GTK failed to initialize GL";
            if ((level & G_LOG_LEVEL_WARNING) != 0 && message != nullptr &&
                std::string_view(message).starts_with(kNoGl)) {
                return;
            }
            g_log_default_handler(domain, level, message, user_data);
        },
        nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_log_set_default_handler(previous, nullptr);
    return context;
}

void draw_without_gl_on_software_only_display(WebKitSettings* settings) {
    if (software_only()) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace runtime::gtk
