#include "platform/gtk/own_environment.hpp"

#include <string>
#include <vector>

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

bool has_own_variables() {
    return !own_names().empty();
}

void leave_own_variables_out(GAppLaunchContext* context) {
    for (const std::string& name : own_names())
        g_app_launch_context_unsetenv(context, name.c_str());
}

}  // namespace runtime::gtk
