// Works around WebKitGTK 2.50: when a web page's top-level navigation is redirected to a `file:`
// address, the engine ends the page's process (SIGKILL) without first asking `decide-policy`
// about the redirect (measured), so the redirect cannot be refused. The only sign is
// `web-process-terminated` while that navigation has started and not yet committed: the window
// treats it as a failed load of the address asked for, not as a crash of the page shown (whose
// reload would only lead to the same redirect). The machine makes one exception: while it loads
// the page again after its process ended, an end is that page's crash (the engine may not yet
// have reported the commit of a page whose process ends at once).
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2). It can go once the
// engine asks `decide-policy` about a server redirect to `file:` (or fails the load with
// `load-failed`) instead of ending the web process; we know of no upstream report to follow.
// Recovery.RedirectAwayFromTheWebEndsOnTheFailurePage (its local-file cases) shows whether it is
// still needed.
#pragma once

namespace runtime::gtk {

// The end of the page's process while a navigation is under way is that navigation's failure.
inline constexpr bool kEndOfProcessFailsNavigation = true;

}  // namespace runtime::gtk
