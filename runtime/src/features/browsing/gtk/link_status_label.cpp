/*
 * Shows the address of the hovered link in a label laid over the page. A change of the pointer's
 * target either sets the text and shows the label or hides it, and the pointer leaving the view
 * hides it as well. Both handlers get this object as a plain pointer, so the destructor
 * disconnects them from the view.
 */
#include "features/browsing/gtk/link_status_label.hpp"

#include "features/browsing/link_status.hpp"

namespace runtime::gtk {
namespace {

constexpr const char* kStyle =
    "label { background-color: rgba(32, 32, 36, 0.9); color: #f2f2f2; padding: 3px 8px;"
    " border-top-right-radius: 4px; font-size: 90%; }";

// The provider is added to this label's own style context, so the "label" selector does not
// restyle other labels. The context keeps its own reference, and css can be released on return.
void style(GtkWidget* label) {
    GObjectPtr<GtkCssProvider> css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

LinkStatusLabel::LinkStatusLabel(WebKitWebView* view, GtkOverlay* overlay)
    : view_(GObjectPtr<WebKitWebView>::share(view)),
      label_(GObjectPtr<GtkWidget>::share(gtk_label_new(""))) {
    GtkWidget* label = label_.get();
    gtk_widget_set_name(label, "link-status");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    // Cuts a long address in the middle, so that its start and its end both stay readable.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_no_show_all(label, TRUE);  // shown only while a link is under the pointer
    style(label);
    gtk_overlay_add_overlay(overlay, label);
    // Lets pointer events through to the page; otherwise the label would block hovering and
    // clicking whatever lies beneath it.
    gtk_overlay_set_overlay_pass_through(overlay, label, TRUE);

    connect(view, "mouse-target-changed", &LinkStatusLabel::on_target, this);
    connect(view, "leave-notify-event", &LinkStatusLabel::on_leave, this);
}

LinkStatusLabel::~LinkStatusLabel() {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void LinkStatusLabel::on_target(WebKitWebView* /*view*/, WebKitHitTestResult* hit,
                                guint /*modifiers*/, LinkStatusLabel* self) {
    // Stays empty when the target is not a link or has no address, and empty means hide.
    std::optional<std::string> text;
    if (webkit_hit_test_result_context_is_link(hit) != FALSE) {
        const char* uri = webkit_hit_test_result_get_link_uri(hit);
        if (uri != nullptr)
            text = browsing::link_status_text(uri);
    }
    GtkWidget* label = self->label_.get();
    if (!text) {
        gtk_widget_hide(label);
        return;
    }
    gtk_label_set_text(GTK_LABEL(label),
                       text->c_str());  // plain text: the page's markup means nothing here
    gtk_widget_show(label);
}

gboolean LinkStatusLabel::on_leave(GtkWidget* /*widget*/, GdkEventCrossing* /*event*/,
                                   LinkStatusLabel* self) {
    gtk_widget_hide(self->label_.get());
    // FALSE lets the view go on handling the event itself.
    return FALSE;
}

}  // namespace runtime::gtk
