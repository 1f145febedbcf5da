#include "launcher/ui/gtk/GtkSelfUpdateWindowHost.h"

#include <exception>

#include "launcher/core/Errors.h"
#include "launcher/core/TaskCompletionSource.h"
#include "launcher/platform/gtk/GtkEnvironment.h"

namespace launcher::ui::gtk {
namespace {

using WindowResult = core::TaskCompletionSource<std::shared_ptr<GtkSelfUpdateWindow>>;

// Ends the wait with no window when the posted work is done with without having given one:
// also when the dispatcher drops it unrun at its shutdown, so the worker never waits for work
// that will not come.
class NoWindowOnRelease {
public:
    explicit NoWindowOnRelease(WindowResult result) : _result(std::move(result)) {}
    ~NoWindowOnRelease() { _result.TrySetResult(nullptr); }
    NoWindowOnRelease(const NoWindowOnRelease&) = delete;
    NoWindowOnRelease& operator=(const NoWindowOnRelease&) = delete;

private:
    WindowResult _result;
};

// On the window thread, which is the thread GTK starts on; without a display, no window.
std::shared_ptr<GtkSelfUpdateWindow> MakeWindow(const std::shared_ptr<platform::IUiDispatcher>& dispatcher) {
    if (!platform::gtk::GtkEnvironment::Initialize()) return nullptr;
    return std::make_shared<GtkSelfUpdateWindow>(dispatcher);
}

}  // namespace

GtkSelfUpdateWindowHost::GtkSelfUpdateWindowHost(std::shared_ptr<platform::IUiDispatcher> dispatcher)
    : _dispatcher(std::move(dispatcher)) {
    if (!_dispatcher) throw core::ArgumentNullError("dispatcher", "The window host needs the window thread's dispatcher");
}

std::shared_ptr<infrastructure::selfupdate::ISelfUpdateWindow> GtkSelfUpdateWindowHost::Show(
    const core::CancellationToken& cancellationToken) {
    cancellationToken.ThrowIfCancellationRequested();
    std::shared_ptr<GtkSelfUpdateWindow> window;
    if (_dispatcher->IsOnUiThread()) {
        window = MakeWindow(_dispatcher);
    } else {
        WindowResult result;
        auto release = std::make_shared<NoWindowOnRelease>(result);
        const bool posted = _dispatcher->Post([result, release, dispatcher = _dispatcher]() mutable {
            if (result.IsCompleted()) return;  // the worker gave up waiting
            try {
                // Given up meanwhile: the window is refused and goes again with its last owner.
                result.TrySetResult(MakeWindow(dispatcher));
            } catch (...) {
                result.TrySetException(std::current_exception());
            }
        });
        release.reset();  // from here only the posted work holds it
        if (!posted) return nullptr;
        try {
            window = result.Wait(cancellationToken);
        } catch (const core::OperationCanceled&) {
            // Made already: it closes again; not yet: it will not be made.
            if (!result.TrySetCanceled())
                if (const auto made = result.Wait(); made) made->Close();
            throw;
        }
    }
    if (!window) return nullptr;
    std::lock_guard guard(_lock);
    _window = window;
    return window;
}

void GtkSelfUpdateWindowHost::WaitForEnd(std::chrono::milliseconds timeout) {
    const auto window = LastWindow();
    if (!window || _dispatcher->IsOnUiThread()) return;
    window->WaitUntilClosed(timeout);
}

std::shared_ptr<GtkSelfUpdateWindow> GtkSelfUpdateWindowHost::LastWindow() const {
    std::lock_guard guard(_lock);
    return _window;
}

}  // namespace launcher::ui::gtk
