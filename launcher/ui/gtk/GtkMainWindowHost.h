#pragma once
// The main window on the desktop: MainForm over the GTK window, the WebKitGTK browser, GLib's
// main loop as the window thread, GTK message boxes and file dialogs, the desktop's default
// program for external links and the process table of /proc. The
// launcher's window loop is Run(); tests and measurements drive the loop themselves.
#include <memory>

#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/gtk/GlibUiDispatcher.h"
#include "launcher/platform/gtk/GtkMainWindow.h"
#include "launcher/ui/MainForm.h"

namespace launcher::ui::gtk {

class GtkMainWindowHost {
public:
    // On the thread that initialised GTK (platform::gtk::GtkEnvironment::Initialize), which
    // becomes the window thread. Raises what MainForm::Create raises.
    GtkMainWindowHost(infrastructure::logging::Logger logger, MainForm::Services services, MainForm::Settings settings);
    // Closes the window when it is still open and shuts the dispatcher down, releasing every
    // worker that waits for the window thread.
    ~GtkMainWindowHost();
    GtkMainWindowHost(const GtkMainWindowHost&) = delete;
    GtkMainWindowHost& operator=(const GtkMainWindowHost&) = delete;

    MainForm& Form() { return *_form; }
    platform::gtk::GtkMainWindow& Window() { return *_window; }
    platform::gtk::GlibUiDispatcher& Dispatcher() { return *_dispatcher; }

    // Shows the form (once) and runs the main loop until the window has closed, then shuts
    // the dispatcher down. The exit code of an ordinary end: 0.
    int Run();

private:
    std::shared_ptr<platform::gtk::GlibUiDispatcher> _dispatcher;
    std::shared_ptr<platform::gtk::GtkMainWindow> _window;
    std::shared_ptr<MainForm> _form;
};

}  // namespace launcher::ui::gtk
