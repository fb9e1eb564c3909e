// Works around WebKitGTK losing a page's last storage writes at exit: the engine's helper
// processes write localStorage (and cookies) a moment after the page changes them, and when the UI
// process exits while they still run, those writes are lost. So once the last window is gone the
// web context is released and the loop keeps running until the helper processes have ended.
#pragma once

#include <chrono>

namespace runtime::gtk {

// Number of live child processes of this process that are the engine's own helpers (web and
// network processes). Programs the opener started are children too, but are not counted.
int helper_process_count();

// Quits the main loop once no engine helper remains, or after `limit` at the latest.
void quit_when_helpers_end(std::chrono::milliseconds limit);

}  // namespace runtime::gtk
