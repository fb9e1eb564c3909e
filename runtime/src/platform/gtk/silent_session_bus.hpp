// GIO makes its shared session bus connection with a handshake that has no time limit, and GTK
// and WebKitGTK each make it, and wait for it, on the main thread before the first page shows:
// GTK when a web view offers file drag targets (it asks whether the document portal is there),
// WebKitGTK when it starts the first web process (it asks for the accessibility bus). A bus that
// takes the connection and never answers holds the program there for good. So the handshake is
// made here first, with a bound; a bus that does not answer within it is treated as absent for
// the rest of the process: GIO is pointed at an address it refuses at once, which WebKitGTK's
// own processes inherit, and the programs this one starts get the real address back.
//
// A bus that takes the handshake and then leaves the calls unanswered is not covered: those
// calls end on their own timeout (GIO's default is 25 seconds), and the start waits for them.
//
// Where no bus is named at all and none can be started, GIO still tries to start one each time
// anything asks for it: it forks a helper (`dbus-launch --autolaunch`) and waits for it, only to
// find the helper missing. GTK and WebKitGTK ask at the same two places, and each try costs about
// 5 ms on the way to the first paint. When neither a bus address, nor a bus at its usual place,
// nor the helper exists, GIO is given the refused address too: the same failure, without the
// fork; `scripts/bench` shows what it saves.
//
// Seen with GLib 2.74, GTK 3.24.38 and WebKitGTK 2.50 (Debian 12). Unnecessary once GIO bounds
// its handshake, or GTK and WebKitGTK stop waiting for the bus on the main thread; the e2e test
// Downloads.ASilentSessionBusHoldsNeitherTheStartNorShow shows whether it is still needed.
#pragma once

#include <gio/gio.h>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

// The address GIO is given in place of a silent bus's: one it refuses at once.
inline constexpr const char* kRefusedBusAddress = "disabled:";

// Call before GTK starts.
void stop_waiting_on_a_silent_session_bus();

// Call before GTK starts, after the settings store is chosen (that choice asks whether a bus is
// named).
void stop_starting_a_session_bus_that_cannot_exist();

// For starting programs: a launch context that gives them the session bus address this process
// put aside, and leaves out the variables it set for itself (`own_environment.hpp`); null when
// there is neither and they get this process's environment as it is.
[[nodiscard]] GObjectPtr<GAppLaunchContext> launch_context_for_programs();

}  // namespace runtime::gtk
