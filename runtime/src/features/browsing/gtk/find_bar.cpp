/*
 * Builds the find bar and ties it to the engine's find controller through signals. Typing, Enter
 * and the two buttons all lead to search(), which either starts a new search or steps through the
 * current one. Results come back later as controller signals, and those handlers write the count
 * label. Clean-up after closing sits in on_revealed, which follows the bar's own state. The
 * handlers receive this object as a plain pointer, so the destructor has to disconnect them.
 */
#include "features/browsing/gtk/find_bar.hpp"

#include <string>

namespace runtime::gtk {
namespace {

// The engine stops counting here; the bar says "1000+" beyond it.
constexpr guint kMaxMatches = 1000;

constexpr auto kFindOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
                              static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    // A click then leaves the keyboard in the entry, so Enter goes on stepping.
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkBox* column)
    : view_(GObjectPtr<WebKitWebView>::share(view)),
      finder_(GObjectPtr<WebKitFindController>::share(webkit_web_view_get_find_controller(view))),
      bar_(GObjectPtr<GtkWidget>::share(gtk_search_bar_new())) {
    gtk_widget_set_name(bar_.get(), "find-bar");
    entry_ = GObjectPtr<GtkWidget>::share(gtk_search_entry_new());
    gtk_widget_set_name(entry_.get(), "find-entry");
    gtk_entry_set_width_chars(GTK_ENTRY(entry_.get()), 30);
    count_ = GObjectPtr<GtkWidget>::share(gtk_label_new(""));
    gtk_widget_set_name(count_.get(), "find-count");
    gtk_label_set_width_chars(GTK_LABEL(count_.get()), 12);
    previous_ =
        GObjectPtr<GtkWidget>::share(icon_button("go-up-symbolic", "Previous match (Shift+Enter)"));
    next_ = GObjectPtr<GtkWidget>::share(icon_button("go-down-symbolic", "Next match (Enter)"));

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), entry_.get(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), previous_.get(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), next_.get(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), count_.get(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(bar_.get()), row);
    // Needed because the entry sits inside a row and is not the bar's direct child; the search bar
    // must be told which entry is its own.
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_.get()), GTK_ENTRY(entry_.get()));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_.get()), TRUE);

    gtk_box_pack_start(column, bar_.get(), FALSE, FALSE, 0);
    gtk_widget_show_all(bar_.get());  // the bar hides its contents itself until it is revealed

    connect(entry_.get(), "search-changed", &FindBar::on_changed, this);
    connect(entry_.get(), "activate", &FindBar::on_activate, this);
    connect(entry_.get(), "key-press-event", &FindBar::on_entry_key, this);
    connect(previous_.get(), "clicked", &FindBar::on_step, this);
    connect(next_.get(), "clicked", &FindBar::on_step, this);
    // Watching the property catches Escape and the close button too, neither of which goes through
    // close().
    connect(bar_.get(), "notify::search-mode-enabled", &FindBar::on_revealed, this);
    connect(finder_.get(), "failed-to-find-text", &FindBar::on_failed, this);
    connect(finder_.get(), "counted-matches", &FindBar::on_counted, this);
}

// The controller and widgets may outlive this object, and a signal arriving later would use a
// dangling pointer. Handlers are matched by their data pointer, so one call per object removes
// them all; an object newly connected in the constructor must be added here. The count label has
// no handlers.
FindBar::~FindBar() {
    g_signal_handlers_disconnect_by_data(finder_.get(), this);
    g_signal_handlers_disconnect_by_data(bar_.get(), this);
    for (GtkWidget* widget : {entry_.get(), previous_.get(), next_.get()})
        g_signal_handlers_disconnect_by_data(widget, this);
}

void FindBar::open() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_.get()), TRUE);
    gtk_widget_grab_focus(entry_.get());
    // An end of -1 selects to the end of the text, so typing replaces the previous search.
    gtk_editable_select_region(GTK_EDITABLE(entry_.get()), 0, -1);
}

// Only switches the mode; the resulting property change runs on_revealed, which does the rest.
void FindBar::close() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_.get()), FALSE);
}

void FindBar::search(bool backwards) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
    // Without text there is nothing to find: the search ends and the old count is cleared, or it
    // would stay beside an empty entry.
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(finder_.get());
        gtk_label_set_text(GTK_LABEL(count_.get()), "");
        return;
    }
    const char* current = webkit_find_controller_get_search_text(finder_.get());
    // The controller's current text decides between stepping and starting. After "cat" has been
    // typed, Enter finds the same text and moves to the next match, with no recount since the text
    // has not changed.
    if (current != nullptr && std::string(current) == text) {
        if (backwards)
            webkit_find_controller_search_previous(finder_.get());
        else
            webkit_find_controller_search_next(finder_.get());
        return;
    }
    // A new text searches forwards whatever the flag says; backwards matters only when stepping.
    // Counting is a separate request, answered through on_counted.
    webkit_find_controller_search(finder_.get(), text, kFindOptions, kMaxMatches);
    webkit_find_controller_count_matches(finder_.get(), text, kFindOptions, kMaxMatches);
}

// For example, 0 gives "No matches", 1 "1 match", 1000 "1000 matches" and anything higher "1000+
// matches".
void FindBar::show_count(guint matches) {
    std::string text;
    if (matches == 0)
        text = "No matches";
    else if (matches > kMaxMatches)
        text = std::to_string(kMaxMatches) + "+ matches";
    else
        text = std::to_string(matches) + (matches == 1 ? " match" : " matches");
    gtk_label_set_text(GTK_LABEL(count_.get()), text.c_str());
}

void FindBar::on_changed(GtkSearchEntry* /*entry*/, FindBar* self) {
    self->search(false);
}

void FindBar::on_activate(GtkEntry* /*entry*/, FindBar* self) {
    self->search(false);
}

// Handles Shift+Enter at the key press because the activate signal does not say which modifiers
// were held. TRUE ends the key's handling here.
gboolean FindBar::on_entry_key(GtkWidget* /*entry*/, GdkEventKey* event, FindBar* self) {
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (enter && (event->state & GDK_SHIFT_MASK) != 0) {
        self->search(true);
        return TRUE;
    }
    return FALSE;  // plain Enter activates; Escape is the search bar's own
}

// Serves both buttons; the sender gives the direction.
void FindBar::on_step(GtkButton* button, FindBar* self) {
    self->search(GTK_WIDGET(button) == self->previous_.get());
}

void FindBar::on_revealed(GObject* /*bar*/, GParamSpec* /*property*/, FindBar* self) {
    // The property changes on opening as well, when there is nothing to clean up.
    if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(self->bar_.get())) != FALSE)
        return;
    // Closed: the highlights go and the keyboard returns to the page.
    webkit_find_controller_search_finish(self->finder_.get());
    gtk_label_set_text(GTK_LABEL(self->count_.get()), "");
    gtk_widget_grab_focus(GTK_WIDGET(self->view_.get()));
}

// A failed search reads the same as a count of zero.
void FindBar::on_failed(WebKitFindController* /*finder*/, FindBar* self) {
    self->show_count(0);
}

void FindBar::on_counted(WebKitFindController* /*finder*/, guint matches, FindBar* self) {
    self->show_count(matches);
}

}  // namespace runtime::gtk
