// WebKitGTK (2.50 and earlier) never hands back an arrow key the page left unhandled: its page
// client counts every arrow key as handled, so that GTK's focus keys do not move the keyboard out
// of the page. A browser key on an arrow (Alt+Left, Alt+Right) therefore never arrives after the
// page has seen it; such keys are taken before the page instead, while there is history to go to
// (with none, Alt+Left and Alt+Right are the page's).
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2), the GTK 3 port. It
// can go once an arrow key the page leaves unhandled comes back from the web view's key handling as
// unhandled (the GTK 4 port handles keys differently and would need measuring afresh); the Alt+Left
// and Alt+Right steps of Browsing.ReloadKeysAndHistoryButtonsAndKeys show whether it is still
// needed.
#pragma once

#include <gdk/gdk.h>

namespace runtime::gtk {

// Whether the engine keeps this key even when the page leaves it unhandled.
bool engine_keeps_unhandled_key(guint keyval);

}  // namespace runtime::gtk
