// Variables this program sets in its own environment for the toolkit, the engine and its helper
// processes, and keeps out of the environment of the programs it starts for the user.
#pragma once

#include <gio/gio.h>

namespace runtime::gtk {

// Sets `name` for this process and the engine's processes. Call on the main thread before GTK
// starts, while no other thread reads the environment.
void set_for_this_program(const char* name, const char* value);

// Whether `set_for_this_program` set anything.
[[nodiscard]] bool has_own_variables();
// A program started through `context` gets its environment as the user had it: without what
// `set_for_this_program` added, with what it replaced.
void leave_own_variables_out(GAppLaunchContext* context);

}  // namespace runtime::gtk
