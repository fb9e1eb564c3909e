// Works around GTK wanting an input event to start a popup menu from (it warns "no trigger event
// for menu popup" and cannot tell which pointer to grab without one): a menu that a page script
// asks for comes from a bridge message, not from an event GTK is handling. This makes a stand-in
// button press of the seat's pointer over the given window, which is what GTK reads from a real
// one: the window, the device and the time.
//
// Seen with GTK 3.24.38 (Debian 12: libgtk-3-0 3.24.38-2~deb12u3). GTK 3 takes no new API, so this
// goes with a move to GTK 4, whose popovers need no trigger event;
// Plugins.PopupMenuOpensAtThePointerAndReportsTheChosenItem checks that no warning reaches standard
// error.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace runtime::gtk {

struct GdkEventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventFree>;

inline GdkEventPtr popup_trigger(GdkWindow* window) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    GdkEventPtr event(gdk_event_new(GDK_BUTTON_PRESS));
    event->button.window = GDK_WINDOW(g_object_ref(window));  // freed with the event
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = GDK_BUTTON_SECONDARY;
    if (pointer != nullptr) {
        gdk_event_set_device(event.get(), pointer);
        gdk_window_get_device_position_double(window, pointer, &event->button.x, &event->button.y,
                                              nullptr);
    }
    return event;
}

}  // namespace runtime::gtk
