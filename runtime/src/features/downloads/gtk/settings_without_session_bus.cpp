#include "features/downloads/gtk/settings_without_session_bus.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/silent_session_bus.hpp"

namespace runtime::gtk {
namespace {

bool session_bus_reachable() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return std::string_view(address) != kRefusedBusAddress;  // a silent bus was put aside
    // The bus a user session starts at its usual place, found without the variable.
    const std::string bus = std::string(g_get_user_runtime_dir()) + "/bus";
    return g_file_test(bus.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

}  // namespace

void keep_settings_in_memory_without_session_bus() {
    if (session_bus_reachable() || g_getenv("GSETTINGS_BACKEND") != nullptr)
        return;
    // GIO picks the default store once, from this variable, and keeps it for the process: set it
    // only for that choice, so that the programs this one starts still find their own settings.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsBackend* chosen = g_settings_backend_get_default();
    g_unsetenv("GSETTINGS_BACKEND");
    g_object_unref(chosen);  // GIO keeps its own reference to the default
}

}  // namespace runtime::gtk
