#pragma once
// Shows the self-update's progress window on the window thread for a check that runs on a
// worker. GTK has one window thread, so the window does not get a thread of its own: the
// thread that started GTK keeps running GLib's loop (SelfUpdateGate) while the check runs,
// and the window's operations are carried to it.
#include <chrono>
#include <memory>
#include <mutex>

#include "launcher/infrastructure/selfupdate/ISelfUpdateWindow.h"
#include "launcher/platform/IUiDispatcher.h"
#include "launcher/ui/gtk/GtkSelfUpdateWindow.h"

namespace launcher::ui::gtk {

class GtkSelfUpdateWindowHost final : public infrastructure::selfupdate::ISelfUpdateWindowHost {
public:
    // The dispatcher's thread is the window thread.
    explicit GtkSelfUpdateWindowHost(std::shared_ptr<platform::IUiDispatcher> dispatcher);

    // Makes the window on the window thread and waits until it is shown. Null when no display
    // can be opened or the window thread takes no more work; raises OperationCanceled when the
    // token fires first (the window is then not made, or closed again).
    std::shared_ptr<infrastructure::selfupdate::ISelfUpdateWindow> Show(
        const core::CancellationToken& cancellationToken) override;
    // Waits until the window shown last is gone (at most timeout). On the window thread it
    // does not wait: the window goes there.
    void WaitForEnd(std::chrono::milliseconds timeout) override;

    // The window shown last, or null.
    std::shared_ptr<GtkSelfUpdateWindow> LastWindow() const;

private:
    std::shared_ptr<platform::IUiDispatcher> _dispatcher;
    mutable std::mutex _lock;
    std::shared_ptr<GtkSelfUpdateWindow> _window;
};

}  // namespace launcher::ui::gtk
