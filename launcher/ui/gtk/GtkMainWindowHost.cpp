/*
 * Builds the window and the GTK facilities around it, hands them to one MainForm and runs GLib's
 * loop until that form has closed. The form's closed callback quits the loop, after which Run
 * shuts the dispatcher down. The destructor disposes the form first and then calls Shutdown, a
 * second time when Run has already done so.
 */
#include "launcher/ui/gtk/GtkMainWindowHost.h"

#include "launcher/platform/PlatformDefaults.h"
#include "launcher/platform/gtk/GioExternalLinkOpener.h"
#include "launcher/platform/gtk/GtkFileDialogs.h"
#include "launcher/platform/gtk/GtkMessageBox.h"

namespace launcher::ui::gtk {

GtkMainWindowHost::GtkMainWindowHost(infrastructure::logging::Logger logger, MainForm::Services services,
                                     MainForm::Settings settings)
    : _dispatcher(std::make_shared<platform::gtk::GlibUiDispatcher>()),
      _window(std::make_shared<platform::gtk::GtkMainWindow>(MainForm::WindowOptions())) {
    // Holds the window weakly, so the message boxes and dialogs that keep this function do not
    // keep the window alive; once it is gone they get a null owner.
    const auto owner = [window = std::weak_ptr<platform::gtk::GtkMainWindow>(_window)] {
        const auto shown = window.lock();
        return shown ? shown->NativeWindow() : nullptr;
    };
    MainForm::Platform facilities;
    facilities.Window = _window;
    facilities.Dispatcher = _dispatcher;
    facilities.MessageBox = std::make_shared<platform::gtk::GtkMessageBox>(owner);
    facilities.Processes = platform::PlatformDefaults::ProcessInfo();
    facilities.FileDialogs = std::make_shared<platform::gtk::GtkFileDialogs>(owner);
    facilities.LinkOpener = std::make_shared<platform::gtk::GioExternalLinkOpener>();
    _form = MainForm::Create(std::move(logger), std::move(services), std::move(facilities), std::move(settings));
    _form->OnClosed([dispatcher = _dispatcher] { dispatcher->Quit(); });
}

GtkMainWindowHost::~GtkMainWindowHost() {
    _form->Dispose();
    _dispatcher->Shutdown();
}

int GtkMainWindowHost::Run() {
    _form->Show();
    // Show may come back with the window already closed; the loop is then skipped, as no later
    // close would come to end it.
    if (!_window->IsClosed()) _dispatcher->Run();
    _dispatcher->Shutdown();
    return 0;
}

}  // namespace launcher::ui::gtk
