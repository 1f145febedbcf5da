#pragma once
// The small progress window of the self-update, as the window toolkit provides it. Every call
// may come from any thread; the window carries it to its own thread and waits for it there.
#include <chrono>
#include <memory>
#include <string>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::selfupdate {

class ISelfUpdateWindow {
public:
    virtual ~ISelfUpdateWindow() = default;
    virtual void SetProgressBarValue(int value) = 0;  // 0 to 100
    virtual void SetProgressLabel(const std::string& text) = 0;
    virtual void SetStatusLabel(const std::string& text) = 0;
    // Lets the window's pending messages run (repaint).
    virtual void ProcessPendingMessages() = 0;
    // Closes the window. Raises ObjectDisposedError or InvalidOperationError when it is gone.
    virtual void Close() = 0;
    // True while the window exists and is not being destroyed.
    virtual bool IsOpen() const = 0;
};

// Shows the window on a thread of its own (with its own message loop) and hands it over once
// it exists.
class ISelfUpdateWindowHost {
public:
    virtual ~ISelfUpdateWindowHost() = default;
    // The shown window, or nullptr when there is no display to show it on. Waiting for the
    // window raises OperationCanceled when the token fires.
    virtual std::shared_ptr<ISelfUpdateWindow> Show(const core::CancellationToken& cancellationToken) = 0;
    // Waits up to `timeout` for the window's thread to end, when one was started.
    virtual void WaitForEnd(std::chrono::milliseconds timeout) = 0;
};

}  // namespace launcher::infrastructure::selfupdate
