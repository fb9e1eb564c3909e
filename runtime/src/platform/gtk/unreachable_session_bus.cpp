#include "platform/gtk/unreachable_session_bus.hpp"

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {
namespace {

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";

// Set once, before any other thread runs: whether the bus address is this program's own.
bool named_here = false;

}  // namespace

void name_unreachable_session_bus() {
    if (g_getenv(kBusVariable) != nullptr)
        return;
    const std::string usual = std::string(g_get_user_runtime_dir()) + "/bus";
    if (g_file_test(usual.c_str(), G_FILE_TEST_EXISTS) != FALSE)
        return;
    if (const GCharPtr helper{g_find_program_in_path("dbus-launch")}; helper)
        return;  // a bus may be started on demand
    // A GIO address has its own escaping; the usual place rarely needs it.
    const GCharPtr escaped{g_dbus_address_escape_value(usual.c_str())};
    const std::string address = std::string("unix:path=") + escaped.get();
    g_setenv(kBusVariable, address.c_str(), TRUE);
    named_here = true;
}

std::vector<std::string> environment_for_children() {
    gchar** environment = g_get_environ();
    if (named_here)
        environment = g_environ_unsetenv(environment, kBusVariable);
    std::vector<std::string> out;
    for (gchar** entry = environment; *entry != nullptr; ++entry)
        out.emplace_back(*entry);
    g_strfreev(environment);
    return out;
}

void leave_bus_name_out(GAppLaunchContext* context) {
    if (named_here)
        g_app_launch_context_unsetenv(context, kBusVariable);
}

}  // namespace runtime::gtk
