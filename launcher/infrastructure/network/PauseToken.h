#pragma once
// A read-only view of a PauseTokenSource; cheap to copy. The default token never pauses.
#include <memory>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/network/PauseTokenSource.h"

namespace launcher::infrastructure::network {

class PauseToken {
public:
    PauseToken() = default;

    bool IsPaused() const;
    // The source's wait; returns at once when there is no source.
    void WaitWhilePausedAsync(const core::CancellationToken& cancellationToken = {}) const;

private:
    friend class PauseTokenSource;
    explicit PauseToken(std::shared_ptr<const PauseTokenSource::State> state) : _state(std::move(state)) {}
    std::shared_ptr<const PauseTokenSource::State> _state;
};

}  // namespace launcher::infrastructure::network
