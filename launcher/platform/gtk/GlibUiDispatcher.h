#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "launcher/platform/IUiDispatcher.h"

namespace launcher::platform::gtk {

// The window thread is the thread that owns GLib's default main context: the one that made
// this dispatcher and runs Run(). Posted work goes through one queue drained by an idle source,
// so work posted from one thread runs in the order posted; delayed work uses timeout sources.
class GlibUiDispatcher final : public IUiDispatcher {
public:
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // On the window thread.
    GlibUiDispatcher();
    // Shuts down.
    ~GlibUiDispatcher() override;
    GlibUiDispatcher(const GlibUiDispatcher&) = delete;
    GlibUiDispatcher& operator=(const GlibUiDispatcher&) = delete;

    bool IsOnUiThread() const override;
    bool Post(std::function<void()> work) override;
    bool InvokeSync(std::function<void()> work) override;
    DelayedWorkId PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) override;
    void CancelDelayed(DelayedWorkId id) override;
    void Shutdown() override;

    // Runs the main loop on the window thread until Quit (callable from any thread, also before
    // Run, which then returns at once).
    void Run();
    void Quit();

    // Receives failures of posted work (nullptr: they are written to standard error).
    void SetFailureHandler(FailureHandler handler);

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace launcher::platform::gtk
