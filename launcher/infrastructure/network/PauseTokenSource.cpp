#include "launcher/infrastructure/network/PauseTokenSource.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/PauseToken.h"

namespace launcher::infrastructure::network {

// The running signal is a generation number: every resume completes the current one by
// moving to the next, so a waiter that saw the generation of its pause is released by that
// pause's end whatever happens after.
struct PauseTokenSource::State {
    mutable std::mutex lock;
    mutable std::condition_variable_any resumed;
    bool isPaused = false;
    uint64_t generation = 0;
};

PauseTokenSource::PauseTokenSource() : _state(std::make_shared<State>()) {}

bool PauseTokenSource::IsPaused(const State& state) {
    std::lock_guard lock(state.lock);
    return state.isPaused;
}

bool PauseTokenSource::IsPaused() const { return IsPaused(*_state); }

void PauseTokenSource::SetIsPaused(bool value) {
    {
        std::lock_guard lock(_state->lock);
        if (_state->isPaused == value) return;
        _state->isPaused = value;
        if (value) return;
        ++_state->generation;
    }
    _state->resumed.notify_all();
}

PauseToken PauseTokenSource::Token() const { return PauseToken(_state); }

void PauseTokenSource::Wait(const State& state, const core::CancellationToken& cancellationToken) {
    std::unique_lock lock(state.lock);
    if (!state.isPaused) return;
    const uint64_t generation = state.generation;
    if (!state.resumed.wait(lock, cancellationToken.StopToken(), [&] { return state.generation != generation; }))
        throw core::OperationCanceled();
}

void PauseTokenSource::WaitWhilePausedAsync(const core::CancellationToken& cancellationToken) const {
    Wait(*_state, cancellationToken);
}

bool PauseToken::IsPaused() const { return _state && PauseTokenSource::IsPaused(*_state); }

void PauseToken::WaitWhilePausedAsync(const core::CancellationToken& cancellationToken) const {
    if (_state) PauseTokenSource::Wait(*_state, cancellationToken);
}

}  // namespace launcher::infrastructure::network
