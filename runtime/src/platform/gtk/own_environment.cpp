#include "platform/gtk/own_environment.hpp"

namespace runtime::gtk {
namespace {

// Filled before GTK starts, only read afterwards.
std::vector<std::string>& own_names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_for_this_program(const char* name, const char* value) {
    g_setenv(name, value, TRUE);
    own_names().emplace_back(name);
}

std::vector<std::string> environment_for_children() {
    gchar** environment = g_get_environ();
    for (const std::string& name : own_names())
        environment = g_environ_unsetenv(environment, name.c_str());
    std::vector<std::string> out;
    for (gchar** entry = environment; *entry != nullptr; ++entry)
        out.emplace_back(*entry);
    g_strfreev(environment);
    return out;
}

void leave_own_variables_out(GAppLaunchContext* context) {
    for (const std::string& name : own_names())
        g_app_launch_context_unsetenv(context, name.c_str());
}

}  // namespace runtime::gtk
