#include "features/profile/gtk/instance_dialogs.hpp"

#include <gtk/gtk.h>

namespace runtime::gtk {
namespace {

// A message dialog of its own (no parent window exists yet), titled by the product so it is found
// in the window list; answers with the chosen response.
int run_message(const std::string& product, GtkMessageType type, const std::string& primary,
                const char* secondary, const char* first_label, int first_response,
                const char* second_label, int second_response) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary);
    gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_add_button(GTK_DIALOG(dialog), first_label, first_response);
    if (second_label != nullptr)
        gtk_dialog_add_button(GTK_DIALOG(dialog), second_label, second_response);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    second_label != nullptr ? second_response : first_response);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the display see the dialog go before anything else happens.
    while (gtk_events_pending())
        gtk_main_iteration();
    return response;
}

}  // namespace

void tell_running_in_another_session(const std::string& product) {
    (void)run_message(product, GTK_MESSAGE_INFO, product + " is already running in another session",
                      "Its profile can be open in one session at a time. Close it there to use it "
                      "here.",
                      "_Close", GTK_RESPONSE_CLOSE, nullptr, 0);
}

bool wait_for_unresponsive_instance(const std::string& product) {
    return run_message(product, GTK_MESSAGE_WARNING,
                       product + " is already running but is not responding",
                       "You can wait for it to answer, or quit this start.", "_Quit",
                       GTK_RESPONSE_CANCEL, "_Wait", GTK_RESPONSE_ACCEPT) == GTK_RESPONSE_ACCEPT;
}

}  // namespace runtime::gtk
