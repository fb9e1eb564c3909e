// Works around WebKitGTK losing a page's last storage writes at exit: the engine's network process
// writes localStorage (and cookies) out a moment after the page changes them, and when the UI
// process exits while it still runs, those writes are lost. So once the last window is gone the
// web context is released and the loop keeps running until the network process has ended.
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2). It can go once the
// engine completes the network process's storage writes before the UI process's exit cuts them off
// (a synchronous flush when the context is released would do);
// Profile.TheLastWriteSurvivesACloseRightAfterIt and the Orders/TwoStarts cases show whether it is
// still needed.
#pragma once

#include <chrono>

namespace runtime::gtk {

// Number of live child processes of this process that keep the profile (the engine's network
// processes). Web processes and programs the opener started are not counted.
int storage_helper_count();

// Quits the main loop once no such helper remains, or after `limit` at the latest.
void quit_when_storage_helpers_end(std::chrono::milliseconds limit);

}  // namespace runtime::gtk
