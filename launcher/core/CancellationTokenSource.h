#pragma once
#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

#include "launcher/core/CancellationToken.h"

namespace launcher::core {

class CancellationTokenSource {
public:
    CancellationTokenSource();
    ~CancellationTokenSource();
    CancellationTokenSource(const CancellationTokenSource&) = delete;
    CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;

    // A source that fires when any of the given tokens fires, or when cancelled itself.
    static std::unique_ptr<CancellationTokenSource> CreateLinkedTokenSource(
        const CancellationToken& first, const CancellationToken& second = {});

    CancellationToken Token() const;
    bool IsCancellationRequested() const noexcept;
    void Cancel();
    // Cancels after the delay unless cancelled or destroyed before; a new delay replaces the
    // previous one. The token's callbacks then run on the shared timer thread: keep them short.
    void CancelAfter(std::chrono::milliseconds delay);

private:
    struct State;
    std::shared_ptr<State> _state;
};

}  // namespace launcher::core
