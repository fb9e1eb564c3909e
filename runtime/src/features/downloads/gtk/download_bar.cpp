/*
 * Shows one download as a row in a window's layout: a label, a progress bar and buttons that run
 * the caller's actions. The constructor builds the row in its downloading state, progress()
 * updates it, and saved(), failed() and blocked() switch which widgets are visible. The row can be
 * destroyed before this object, so root_ doubles as the sign that it still exists, and these
 * methods do nothing once it is null.
 */
#include "features/downloads/gtk/download_bar.hpp"

#include <glib.h>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {
namespace {

std::string size_text(std::uint64_t bytes) {
    return take_string(g_format_size(bytes));
}

}  // namespace

DownloadBar::DownloadBar(GtkBox* layout, const std::string& name, Actions actions)
    : actions_(std::move(actions)), name_(name) {
    root_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(root_), 4);

    label_ = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0.0F);
    gtk_widget_set_hexpand(label_, TRUE);
    gtk_box_pack_start(GTK_BOX(root_), label_, TRUE, TRUE, 0);

    progress_ = gtk_progress_bar_new();
    gtk_widget_set_size_request(progress_, 160, -1);
    gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(root_), progress_, FALSE, FALSE, 0);

    // button() packs into root_, so the row must exist by now, and the order of these calls is the
    // order on screen.
    cancel_ = button("Cancel", "Stop this download and remove what was received");
    show_ = button("Show", "Show the saved file in its folder");
    allow_ = button("Allow", "Let this page ask again where to save its downloads");
    close_ = button("\u00D7", "Close");  // a multiplication sign, the usual close mark

    gtk_box_pack_start(layout, root_, FALSE, FALSE, 0);
    // The window may take the bar with it before this object goes.
    g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
    gtk_widget_show_all(root_);
    // Hiding has to follow show_all, which would make these buttons visible again.
    gtk_widget_hide(show_);
    gtk_widget_hide(allow_);
    gtk_widget_hide(close_);
    progress(-1.0, 0);
}

DownloadBar::~DownloadBar() {
    if (root_ == nullptr)
        return;
    GtkWidget* root = root_;
    // Unregistered first, so GLib keeps no address inside this object after it is gone.
    g_object_remove_weak_pointer(G_OBJECT(root), reinterpret_cast<gpointer*>(&root_));
    gtk_widget_destroy(root);
}

GtkWidget* DownloadBar::button(const char* label, const char* tooltip) {
    GtkWidget* widget = gtk_button_new_with_label(label);
    gtk_widget_set_tooltip_text(widget, tooltip);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    // The handler receives a bare `this`; the destructor destroys the row, and the buttons'
    // handlers go with it.
    g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), this);
    gtk_box_pack_start(GTK_BOX(root_), widget, FALSE, FALSE, 0);
    return widget;
}

void DownloadBar::progress(double fraction, std::uint64_t received) {
    if (root_ == nullptr)
        return;
    std::string text = "Downloading " + name_ + " \u2014 " + size_text(received);
    // A negative fraction leaves the bar as it was and the text with the byte count alone. The
    // cast truncates: 0.429 reads "(42%)".
    if (fraction >= 0.0) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), fraction > 1.0 ? 1.0 : fraction);
        text += " (" + std::to_string(static_cast<int>(fraction * 100.0)) + "%)";
    }
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

void DownloadBar::saved(const std::string& path) {
    if (root_ == nullptr)
        return;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), 1.0);
    gtk_widget_hide(progress_);
    gtk_widget_hide(cancel_);
    gtk_widget_show(show_);
    gtk_widget_show(close_);
    const std::string text = "Saved " + path;
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

void DownloadBar::failed(const std::string& message) {
    if (root_ == nullptr)
        return;
    gtk_widget_hide(progress_);
    gtk_widget_hide(cancel_);
    gtk_widget_hide(show_);
    gtk_widget_show(close_);
    const std::string text = name_ + " was not saved: " + message;
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

// Unlike failed(), shows the caller's text as it is, without the download's name, and is the one
// state that reveals Allow.
void DownloadBar::blocked(const std::string& text) {
    if (root_ == nullptr)
        return;
    gtk_widget_hide(progress_);
    gtk_widget_hide(cancel_);
    gtk_widget_hide(show_);
    gtk_widget_show(allow_);
    gtk_widget_show(close_);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

// Changes the text alone and leaves the buttons as they are; a later progress() call replaces it.
void DownloadBar::note(const std::string& text) {
    if (root_ != nullptr)
        gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

void DownloadBar::on_clicked(GtkButton* button, DownloadBar* self) {
    // The action may end this bar: take a copy of what to run first.
    std::function<void()> action;
    if (GTK_WIDGET(button) == self->cancel_)
        action = self->actions_.cancel;
    if (GTK_WIDGET(button) == self->show_)
        action = self->actions_.show;
    if (GTK_WIDGET(button) == self->close_)
        action = self->actions_.close;
    if (GTK_WIDGET(button) == self->allow_)
        action = self->actions_.allow;
    // Must stay the last step, since `self` may be gone when the action returns. An action left
    // empty is skipped.
    if (action)
        action();
}

}  // namespace runtime::gtk
