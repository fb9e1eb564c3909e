/*
 * Records each variable's earlier value, or its absence, in one process-wide list before
 * overwriting it, and later replays that list into a launch context.
 */
#include "platform/gtk/own_environment.hpp"

#include <optional>
#include <string>
#include <vector>

namespace runtime::gtk {
namespace {

struct OwnVariable {
    std::string name;
    std::optional<std::string> users;  // what it was before this program set it
};

// Filled before GTK starts, only read afterwards.
std::vector<OwnVariable>& own_variables() {
    static std::vector<OwnVariable> variables;
    return variables;
}

}  // namespace

void set_for_this_program(const char* name, const char* value) {
    const char* users = g_getenv(name);
    // The old value is copied into the list before g_setenv runs, since that call may invalidate
    // the pointer g_getenv returned.
    own_variables().push_back(
        {name, users != nullptr ? std::optional<std::string>(users) : std::nullopt});
    g_setenv(name, value, TRUE);
}

bool has_own_variables() {
    return !own_variables().empty();
}

void leave_own_variables_out(GAppLaunchContext* context) {
    for (const OwnVariable& variable : own_variables()) {
        // A variable the user had set to empty text counts as present and is put back empty; one
        // that was absent is unset.
        if (variable.users)
            g_app_launch_context_setenv(context, variable.name.c_str(), variable.users->c_str());
        else
            g_app_launch_context_unsetenv(context, variable.name.c_str());
    }
}

}  // namespace runtime::gtk
