/*
 * Implements cancellation over a std::stop_source that can be stopped by Cancel, by a timer or by
 * the parents of a linked source. These paths and the tokens share one stop state, so the first
 * request takes effect and later ones change nothing. One timer id at a time is kept, guarded by a
 * mutex.
 */
#include "launcher/core/CancellationTokenSource.h"

#include <functional>
#include <mutex>

#include "launcher/core/TimerQueue.h"

namespace launcher::core {

// Held by shared_ptr so that a timer callback can keep a weak reference and do nothing once the
// owner is gone.
struct CancellationTokenSource::State {
    std::stop_source source;
    // Links to parent tokens: each requests a stop on `source` when its parent fires.
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> links;
    std::mutex timerMutex;
    // Zero means no timer. The id stays after the timer has fired, so the destructor may cancel
    // one that already ran.
    TimerQueue::Id timer = 0;
};

CancellationTokenSource::CancellationTokenSource() : _state(std::make_shared<State>()) {}

CancellationTokenSource::~CancellationTokenSource() {
    TimerQueue::Id timer;
    {
        std::lock_guard lock(_state->timerMutex);
        timer = _state->timer;
        _state->timer = 0;
    }
    if (timer != 0) TimerQueue::Shared().Cancel(timer);
    // The links unregister (waiting for a running one) before the source goes away.
    _state->links.clear();
}

std::unique_ptr<CancellationTokenSource> CancellationTokenSource::CreateLinkedTokenSource(
    const CancellationToken& first, const CancellationToken& second) {
    auto linked = std::make_unique<CancellationTokenSource>();
    for (const CancellationToken* parent : {&first, &second}) {
        if (!parent->CanBeCanceled()) continue;
        std::stop_source source = linked->_state->source;
        // A parent that has already fired runs this callback during construction, so the linked
        // source starts out cancelled. Capturing a copy of the stop source, not the State, avoids
        // an ownership cycle through links.
        linked->_state->links.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
            parent->StopToken(), std::function<void()>([source]() mutable { source.request_stop(); })));
    }
    return linked;
}

CancellationToken CancellationTokenSource::Token() const {
    return CancellationToken(_state->source.get_token());
}

bool CancellationTokenSource::IsCancellationRequested() const noexcept {
    return _state->source.stop_requested();
}

void CancellationTokenSource::Cancel() { _state->source.request_stop(); }

void CancellationTokenSource::CancelAfter(std::chrono::milliseconds delay) {
    if (_state->source.stop_requested()) return;
    if (delay.count() <= 0) {
        Cancel();
        return;
    }
    std::weak_ptr<State> weak = _state;
    // A new delay replaces the previous one.
    TimerQueue::Id previous;
    {
        std::lock_guard lock(_state->timerMutex);
        previous = _state->timer;
        _state->timer = TimerQueue::Shared().Schedule(TimerQueue::Clock::now() + delay, [weak] {
            if (auto state = weak.lock()) state->source.request_stop();
        });
    }
    if (previous != 0) TimerQueue::Shared().Cancel(previous);
}

}  // namespace launcher::core
