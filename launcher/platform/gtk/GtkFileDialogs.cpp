/*
 * Shows the native open or save dialog and waits for the answer, both by way of Run. The wait
 * turns the main loop, so other work on the window thread goes on and could ask for another
 * dialog; _open refuses that one. Filters and save settings are applied before the dialog is
 * shown.
 */
#include "launcher/platform/gtk/GtkFileDialogs.h"

#include <gtk/gtk.h>

namespace launcher::platform::gtk {

FileDialogResult GtkFileDialogs::ShowOpen(const FileDialogOptions& options) { return Run(options, false); }

FileDialogResult GtkFileDialogs::ShowSave(const FileDialogOptions& options) { return Run(options, true); }

FileDialogResult GtkFileDialogs::Run(const FileDialogOptions& options, bool save) {
    if (_open) return {FileDialogResult::Outcome::Failed, {}, "A file dialog is already open"};
    _open = true;
    // Null for the title or the button labels leaves the texts to GTK.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.Title.empty() ? nullptr : options.Title.c_str(), _owner ? _owner() : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const auto& filter : options.Filters) {
        GtkFileFilter* entry = gtk_file_filter_new();
        gtk_file_filter_set_name(entry, filter.Name.c_str());
        // "*.*" means every file, also those without a dot in their name.
        for (const auto& pattern : filter.Patterns) gtk_file_filter_add_pattern(entry, pattern == "*.*" ? "*" : pattern.c_str());
        // The chooser takes over the new filter's floating reference, so it isn't released here.
        gtk_file_chooser_add_filter(chooser, entry);
    }
    if (save) {
        // Makes the dialog ask before it accepts the name of an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!options.ProposedName.empty()) gtk_file_chooser_set_current_name(chooser, options.ProposedName.c_str());
    }
    // Returned as it is when the user closes the dialog without accepting.
    FileDialogResult result;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
            result = {FileDialogResult::Outcome::Chosen, path, {}};
            g_free(path);
        } else {
            result = {FileDialogResult::Outcome::Failed, {}, "The chosen file has no local path"};
        }
    }
    g_object_unref(dialog);
    // Every path past the check at the top must come through here, or later dialogs would all be
    // refused.
    _open = false;
    return result;
}

}  // namespace launcher::platform::gtk
