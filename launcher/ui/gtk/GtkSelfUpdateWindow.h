#pragma once
// The self-update's progress window on the desktop: a small GTK tool window with the status
// line, the bar and the percent line (layout in SelfUpdateForm). It lives on the window thread;
// every operation may be called from any thread and is carried there and waited for, so a
// worker running the check drives it while the window thread runs GLib's loop. It has no
// close box; closed from the desktop all the same (a key of the window manager), it is gone
// and the check goes on without it.
#include <chrono>
#include <memory>
#include <string>

#include "launcher/infrastructure/selfupdate/ISelfUpdateWindow.h"
#include "launcher/platform/IUiDispatcher.h"

typedef struct _GtkWindow GtkWindow;

namespace launcher::ui::gtk {

class GtkSelfUpdateWindow final : public infrastructure::selfupdate::ISelfUpdateWindow {
public:
    // On the window thread, with GTK started: makes the window and shows it. The dispatcher's
    // thread is the window thread.
    explicit GtkSelfUpdateWindow(std::shared_ptr<platform::IUiDispatcher> dispatcher);
    // Destroys the window when it is still open (on the window thread while it runs).
    ~GtkSelfUpdateWindow() override;
    GtkSelfUpdateWindow(const GtkSelfUpdateWindow&) = delete;
    GtkSelfUpdateWindow& operator=(const GtkSelfUpdateWindow&) = delete;

    // After the window is gone these do nothing.
    void SetProgressBarValue(int value) override;
    void SetProgressLabel(const std::string& text) override;
    void SetStatusLabel(const std::string& text) override;
    // From a worker: waits (at most a second) until the window thread has handled what was
    // pending, repaints included. On the window thread: runs the pending events itself.
    void ProcessPendingMessages() override;
    // Raises ObjectDisposedError when the window is already gone, InvalidOperationError when
    // the window thread no longer takes work.
    void Close() override;
    bool IsOpen() const override;

    // Waits until the window is gone; false when the time ran out first. Not on the window
    // thread (the window goes there).
    bool WaitUntilClosed(std::chrono::milliseconds timeout) const;

    // What the window shows, read on the window thread (empty texts once it is gone).
    struct Content {
        std::string Title;
        std::string Status;
        std::string Percent;
        double Fraction = 0;
    };
    Content Read() const;
    // The native window while it is open, for the window thread (tests take pictures of it).
    GtkWindow* NativeWindow() const;

    struct State;

private:
    std::shared_ptr<platform::IUiDispatcher> _dispatcher;
    std::shared_ptr<State> _state;
};

}  // namespace launcher::ui::gtk
