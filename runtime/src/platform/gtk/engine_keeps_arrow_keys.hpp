// WebKitGTK (2.50 and earlier) never hands back an arrow key the page left unhandled: its page
// client counts every arrow key as handled, so that GTK's focus keys do not move the keyboard out
// of the page. A browser key on an arrow (Alt+Left, Alt+Right) therefore never arrives after the
// page has seen it; such keys are taken before the page instead.
#pragma once

#include <gdk/gdk.h>

namespace runtime::gtk {

// Whether the engine keeps this key even when the page leaves it unhandled.
bool engine_keeps_unhandled_key(guint keyval);

}  // namespace runtime::gtk
