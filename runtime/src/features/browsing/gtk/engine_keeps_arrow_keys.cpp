/*
 * True for the four main arrow keyvals; the keypad arrows have keyvals of their own and give
 * false.
 */
#include "features/browsing/gtk/engine_keeps_arrow_keys.hpp"

namespace runtime::gtk {

bool engine_keeps_unhandled_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_Right:
        case GDK_KEY_Up:
        case GDK_KEY_Down:
            return true;
        default:
            return false;
    }
}

}  // namespace runtime::gtk
