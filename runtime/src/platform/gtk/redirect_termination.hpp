// Works around WebKitGTK 2.50: when a web page's top-level navigation is redirected to a `file:`
// address, the engine ends the page's process (SIGKILL) without first asking `decide-policy`
// about the redirect (measured), so the redirect cannot be refused. The only sign is
// `web-process-terminated` while that navigation has started and not yet committed: the window
// treats it as a failed load of the address asked for, not as a crash of the page shown (whose
// reload would only lead to the same redirect).
#pragma once

namespace runtime::gtk {

inline bool ended_during_navigation(bool navigation_in_flight) { return navigation_in_flight; }

}  // namespace runtime::gtk
