/*
 * Gives this process a bus address with nothing behind it, once no address, bus socket or launcher
 * is found.
 */
#include "platform/gtk/unreachable_session_bus.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/own_environment.hpp"

namespace runtime::gtk {

void name_unreachable_session_bus() {
    constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
    // An empty value counts as set and is left alone.
    if (g_getenv(kBusVariable) != nullptr)
        return;
    const std::string usual = std::string(g_get_user_runtime_dir()) + "/bus";
    if (g_file_test(usual.c_str(), G_FILE_TEST_EXISTS) != FALSE)
        return;
    if (const GCharPtr helper{g_find_program_in_path("dbus-launch")}; helper)
        return;  // a bus may be started on demand
    // Escaping keeps the address parseable: a space in the folder becomes %20.
    const GCharPtr escaped{g_dbus_address_escape_value(usual.c_str())};
    set_for_this_program(kBusVariable, (std::string("unix:path=") + escaped.get()).c_str());
}

}  // namespace runtime::gtk
