// Variables this program sets in its own environment for the toolkit, the engine and its helper
// processes, and keeps out of the environment of the programs it starts for the user.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace runtime::gtk {

// Sets `name` for this process and the engine's processes. Call on the main thread before GTK
// starts, while no other thread reads the environment.
void set_for_this_program(const char* name, const char* value);

// The environment for a program this one starts, without what `set_for_this_program` added.
std::vector<std::string> environment_for_children();
// The same for a program started through `context`.
void leave_own_variables_out(GAppLaunchContext* context);

}  // namespace runtime::gtk
