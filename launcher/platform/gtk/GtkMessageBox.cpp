/*
 * Shows a modal message dialog and waits for its answer. Both public methods go through Run, which
 * asks for the owner window anew each time and blocks in a nested GTK main loop, so other events
 * are still handled meanwhile.
 */
#include "launcher/platform/gtk/GtkMessageBox.h"

#include <gtk/gtk.h>

#include <string>

namespace launcher::platform::gtk {

void GtkMessageBox::Show(std::string_view text, std::string_view title, MessageBoxIcon icon) {
    Run(text, title, icon, false);
}

bool GtkMessageBox::AskYesNo(std::string_view text, std::string_view title, MessageBoxIcon icon) {
    // Closing the dialog without choosing gives another response code and so counts as no.
    return Run(text, title, icon, true) == GTK_RESPONSE_YES;
}

int GtkMessageBox::Run(std::string_view text, std::string_view title, MessageBoxIcon icon, bool question) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (icon) {
    case MessageBoxIcon::Information: type = GTK_MESSAGE_INFO; break;
    case MessageBoxIcon::Warning: type = GTK_MESSAGE_WARNING; break;
    case MessageBoxIcon::Error: type = GTK_MESSAGE_ERROR; break;
    case MessageBoxIcon::None: break;
    }
    GtkWindow* owner = _owner ? _owner() : nullptr;
    const std::string body(text);
    // The text is passed as an argument to "%s", so a percent sign in it, as in "50% done", is not
    // read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

}  // namespace launcher::platform::gtk
