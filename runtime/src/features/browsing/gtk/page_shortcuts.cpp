#include "features/browsing/gtk/page_shortcuts.hpp"

#include "features/browsing/gtk/engine_keeps_arrow_keys.hpp"
#include "features/browsing/page_keys.hpp"

namespace runtime::gtk {
namespace {

using browsing::Key;
using browsing::PageCommand;

Key key_of(guint keyval) {
    switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_F5:
            return Key::f5;
        case GDK_KEY_r:
            return Key::r;
        case GDK_KEY_f:
            return Key::f;
        case GDK_KEY_p:
            return Key::p;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return Key::left;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return Key::right;
        default:
            return Key::other;
    }
}

unsigned modifiers_of(guint state) {
    unsigned out = browsing::kNoModifier;
    if ((state & GDK_CONTROL_MASK) != 0)
        out |= browsing::kCtrl;
    if ((state & GDK_SHIFT_MASK) != 0)
        out |= browsing::kShift;
    if ((state & GDK_MOD1_MASK) != 0)
        out |= browsing::kAlt;
    if ((state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0)
        out |= browsing::kSuper;
    return out;
}

void print(WebKitWebView* view) {
    GObjectPtr<WebKitPrintOperation> operation =
        GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    webkit_print_operation_run_dialog(operation.get(),
                                      GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
}

// Carries out a command; false when there was nothing to do, so the event goes on (back and
// forward with no history that way are the page's keys).
bool perform(PageCommand command, WebKitWebView* view, FindBar& find_bar) {
    switch (command) {
        case PageCommand::reload:
            webkit_web_view_reload(view);
            return true;
        case PageCommand::reload_bypassing_cache:
            webkit_web_view_reload_bypass_cache(view);
            return true;
        case PageCommand::find:
            find_bar.open();
            return true;
        case PageCommand::print:
            print(view);
            return true;
        case PageCommand::back:
            if (webkit_web_view_can_go_back(view) == FALSE)
                return false;
            webkit_web_view_go_back(view);
            return true;
        case PageCommand::forward:
            if (webkit_web_view_can_go_forward(view) == FALSE)
                return false;
            webkit_web_view_go_forward(view);
            return true;
        case PageCommand::none:
            return false;
    }
    return false;
}

}  // namespace

PageShortcuts::PageShortcuts(WebKitWebView* view, FindBar& find_bar)
    : view_(GObjectPtr<WebKitWebView>::share(view)), find_bar_(find_bar) {
    // The web view's own handler sends a key to the page and stops it there; a key the page
    // leaves unhandled is dispatched again and then passes the default handler, reaching this one.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key), this);
    // ... except keys the engine never hands back: those are taken before the page, but only when
    // there is history to go to; otherwise the page gets them.
    connect(view, "key-press-event", &PageShortcuts::on_key_kept_by_engine, this);
    // Keys typed while the find bar has the keyboard bubble up to the bar.
    g_signal_connect_after(find_bar_.widget(), "key-press-event", G_CALLBACK(on_key), this);
    connect(view, "button-release-event", &PageShortcuts::on_button, this);
}

PageShortcuts::~PageShortcuts() {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(find_bar_.widget(), this);
}

gboolean PageShortcuts::on_key(GtkWidget* /*widget*/, GdkEventKey* event, PageShortcuts* self) {
    const PageCommand command =
        browsing::command_for_key(key_of(event->keyval), modifiers_of(event->state));
    return perform(command, self->view_.get(), self->find_bar_) ? TRUE : FALSE;
}

gboolean PageShortcuts::on_key_kept_by_engine(GtkWidget* widget, GdkEventKey* event,
                                              PageShortcuts* self) {
    return engine_keeps_unhandled_key(event->keyval) ? on_key(widget, event, self) : FALSE;
}

gboolean PageShortcuts::on_button(GtkWidget* /*widget*/, GdkEventButton* event,
                                  PageShortcuts* self) {
    // The page still sees the button: this handler runs first and lets the event go on.
    perform(browsing::command_for_button(event->button), self->view_.get(), self->find_bar_);
    return FALSE;
}

}  // namespace runtime::gtk
