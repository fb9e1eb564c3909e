// Where no session bus runs and none can be started, GIO still tries to start one each time
// anything asks for it: it forks a helper (`dbus-launch --autolaunch`) and waits for it, only to
// find the helper missing. GTK asks while the first web view is made, the engine while the first
// page load starts, and each try costs about 5 ms on the path to the first paint. When neither a
// bus address, nor a bus at its usual place, nor the helper exists, this program names the usual
// place as its bus address: the answer is the same failure, without the fork. Programs it starts
// for the user get their environment without that name.
//
// Seen with GLib 2.74 (Debian 12). The benchmark `scripts/bench` shows what it saves; the e2e
// tests run without a session bus and show that nothing else changes.
#pragma once

namespace runtime::gtk {

// Call before GTK starts, after the settings store is chosen (that choice asks whether a bus is
// reachable).
void name_unreachable_session_bus();

}  // namespace runtime::gtk
