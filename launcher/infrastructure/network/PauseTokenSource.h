#pragma once
// The pause switch of the update engine. Waiters blocked in WaitWhilePausedAsync are released
// together when the switch goes back to running; a waiter of an earlier pause is released
// even when a new pause has begun before it ran. Safe from any thread.
#include <memory>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::network {

class PauseToken;

class PauseTokenSource {
public:
    PauseTokenSource();

    bool IsPaused() const;
    void SetIsPaused(bool value);
    PauseToken Token() const;
    // Returns at once when running; otherwise blocks until the pause ends. Raises
    // OperationCanceled when the token fires first (the pause state stays as it is).
    void WaitWhilePausedAsync(const core::CancellationToken& cancellationToken = {}) const;

    struct State;

private:
    friend class PauseToken;
    static bool IsPaused(const State& state);
    static void Wait(const State& state, const core::CancellationToken& cancellationToken);

    std::shared_ptr<State> _state;
};

}  // namespace launcher::infrastructure::network
