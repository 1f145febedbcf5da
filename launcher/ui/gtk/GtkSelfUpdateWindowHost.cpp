#include "launcher/ui/gtk/GtkSelfUpdateWindowHost.h"

#include <condition_variable>
#include <exception>

#include "launcher/core/Errors.h"
#include "launcher/platform/gtk/GtkEnvironment.h"

namespace launcher::ui::gtk {
namespace {

// The hand-over between the window thread, which makes the window, and the waiting worker.
struct ShowRequest {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false;
    bool Abandoned = false;
    std::shared_ptr<GtkSelfUpdateWindow> Window;
    std::exception_ptr Failure;

    void Finish() {
        {
            std::lock_guard guard(Lock);
            Finished = true;
        }
        Changed.notify_all();
    }
};

// Finishes the request when the posted work is done with, also when the dispatcher drops it
// unrun at its shutdown: the worker never waits for work that will not come.
class FinishOnRelease {
public:
    explicit FinishOnRelease(std::shared_ptr<ShowRequest> request) : _request(std::move(request)) {}
    ~FinishOnRelease() { _request->Finish(); }
    FinishOnRelease(const FinishOnRelease&) = delete;
    FinishOnRelease& operator=(const FinishOnRelease&) = delete;

private:
    std::shared_ptr<ShowRequest> _request;
};

void MakeWindow(ShowRequest& request, const std::shared_ptr<platform::IUiDispatcher>& dispatcher) {
    {
        std::lock_guard guard(request.Lock);
        if (request.Abandoned) return;
    }
    try {
        // The window thread is the thread GTK starts on; without a display there is no window.
        if (!platform::gtk::GtkEnvironment::Initialize()) return;
        auto window = std::make_shared<GtkSelfUpdateWindow>(dispatcher);
        std::unique_lock guard(request.Lock);
        if (!request.Abandoned) {
            request.Window = std::move(window);
            return;
        }
        guard.unlock();
        window.reset();  // the worker gave up meanwhile: the window goes again
    } catch (...) {
        std::lock_guard guard(request.Lock);
        request.Failure = std::current_exception();
    }
}

}  // namespace

GtkSelfUpdateWindowHost::GtkSelfUpdateWindowHost(std::shared_ptr<platform::IUiDispatcher> dispatcher)
    : _dispatcher(std::move(dispatcher)) {
    if (!_dispatcher) throw core::ArgumentNullError("dispatcher", "The window host needs the window thread's dispatcher");
}

std::shared_ptr<infrastructure::selfupdate::ISelfUpdateWindow> GtkSelfUpdateWindowHost::Show(
    const core::CancellationToken& cancellationToken) {
    cancellationToken.ThrowIfCancellationRequested();
    auto request = std::make_shared<ShowRequest>();
    if (_dispatcher->IsOnUiThread()) {
        MakeWindow(*request, _dispatcher);
    } else {
        auto release = std::make_shared<FinishOnRelease>(request);
        const bool posted = _dispatcher->Post([request, release, dispatcher = _dispatcher] {
            MakeWindow(*request, dispatcher);
            request->Finish();
        });
        release.reset();  // from here only the posted work holds it
        if (!posted) return nullptr;
        core::CancellationRegistration wake(cancellationToken, [request] { request->Changed.notify_all(); });
        std::unique_lock lock(request->Lock);
        request->Changed.wait(lock, [&] { return request->Finished || cancellationToken.IsCancellationRequested(); });
        if (!request->Finished) {
            request->Abandoned = true;
            throw core::OperationCanceled();
        }
    }
    if (request->Failure) std::rethrow_exception(request->Failure);
    if (!request->Window) return nullptr;
    if (cancellationToken.IsCancellationRequested()) {
        request->Window->Close();
        throw core::OperationCanceled();
    }
    std::lock_guard guard(_lock);
    _window = request->Window;
    return _window;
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
