#pragma once
#include <functional>
#include <memory>

#include "launcher/platform/IMainWindow.h"
#include "launcher/platform/gtk/WebKitBrowserControl.h"

typedef struct _GtkWindow GtkWindow;

namespace launcher::platform::gtk {

// A borderless, fixed-size GTK 3 top-level window, centred, kept out of the taskbar and
// invisible until revealed: transparent where a compositing manager can show opacity, else not
// mapped at all (pages still load and run in an unmapped view).
class GtkMainWindow final : public IMainWindow {
public:
    // On the window thread, after GTK is initialised.
    explicit GtkMainWindow(const MainWindowOptions& options);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    // The native window (owner of dialogs); nullptr once closed.
    GtkWindow* NativeWindow() const;
    // The WebKit control itself, for snapshots and scripts in tests; nullptr when none.
    WebKitBrowserControl* WebKitControl();

    PlatformOutcome SetIcon(std::string_view imageData) override;
    PlatformOutcome CreateBrowserControl(const BrowserOptions& options) override;
    IBrowserControl* BrowserControl() override;
    void Show() override;
    bool Reveal() override;
    bool IsRevealed() const override;
    PlatformOutcome BeginDrag() override;
    void Minimize() override;
    void Close() override;
    bool IsClosed() const override;
    void OnClosed(std::function<void()> handler) override;

    struct State;

private:
    std::unique_ptr<State> _state;
};

}  // namespace launcher::platform::gtk
