/*
 * Brings work from any thread onto the thread that made the dispatcher, by way of sources on
 * GLib's default context. Post and InvokeSync fill one queue, drained in batches by a single idle
 * source, while delayed work gets a timeout source per item. The sources hold State by shared
 * pointer, so a callback can still read Closed when the dispatcher is gone. Shutdown sets Closed
 * for good: new work is refused, and callers waiting on queued work are released with false.
 */
#include "launcher/platform/gtk/GlibUiDispatcher.h"

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace launcher::platform::gtk {
namespace {

// Shared by the caller blocked in InvokeSync and its queued item. Whoever disposes of the item
// must call Finish, or that caller waits forever.
struct SyncWait {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false;
    bool Ran = false;
    std::exception_ptr Failure;

    void Finish(bool ran, std::exception_ptr failure = nullptr) {
        {
            std::lock_guard lock(Lock);
            Finished = true;
            Ran = ran;
            Failure = std::move(failure);
        }
        Changed.notify_all();
    }
};

struct QueuedWork {
    std::function<void()> Work;
    // Null for work from Post, whose failures go to Report because nobody waits for them.
    std::shared_ptr<SyncWait> Wait;
};

}  // namespace

struct GlibUiDispatcher::State {
    // These three are set in the constructor and only read afterwards, so they are used without
    // the lock.
    std::thread::id UiThread;
    GMainContext* Context = nullptr;
    GMainLoop* Loop = nullptr;

    std::mutex Lock;
    bool Closed = false;
    bool QuitRequested = false;
    std::deque<QueuedWork> Queue;
    // True from attaching the idle source until it starts to drain, so a burst of posts shares one
    // source.
    bool DrainScheduled = false;
    // Starts at 1 because PostDelayed returns 0 for refused work.
    DelayedWorkId NextDelayedId = 1;
    std::map<DelayedWorkId, guint> DelayedSources;
    FailureHandler OnFailure;

    void Report(std::exception_ptr failure) {
        FailureHandler handler;
        {
            std::lock_guard lock(Lock);
            // Copied so that the handler runs without the lock and may itself post work.
            handler = OnFailure;
        }
        if (handler) {
            try {
                handler(failure);
                return;
            } catch (...) {
                // The handler failed too: the default report below takes over.
            }
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "Unhandled failure in window-thread work: %s\n", ex.what());
        } catch (...) {
            std::fprintf(stderr, "Unhandled failure in window-thread work\n");
        }
    }

    // Lets no exception out, as the callers are callbacks run from GLib's C code. Work that threw
    // still counts as run; a waiting caller gets the exception itself.
    void RunOne(QueuedWork& item) {
        try {
            item.Work();
            if (item.Wait) item.Wait->Finish(true);
        } catch (...) {
            if (item.Wait)
                item.Wait->Finish(true, std::current_exception());
            else
                Report(std::current_exception());
        }
    }
};

namespace {

using StatePtr = std::shared_ptr<GlibUiDispatcher::State>;

void DeleteStateRef(gpointer data) { delete static_cast<StatePtr*>(data); }

gboolean DrainQueue(gpointer data) {
    const StatePtr state = *static_cast<StatePtr*>(data);
    std::deque<QueuedWork> batch;
    {
        std::lock_guard lock(state->Lock);
        // Cleared before the batch runs, so work posted by an item schedules a new drain and waits
        // for that one. The loop gets to other sources in between.
        state->DrainScheduled = false;
        if (state->Closed) return G_SOURCE_REMOVE;
        batch.swap(state->Queue);
    }
    for (auto& item : batch) {
        {
            std::lock_guard lock(state->Lock);
            // Asked again for each item, since an earlier one may have called Shutdown. The rest
            // is dropped, and the lock is free again before an item runs.
            if (state->Closed) {
                if (item.Wait) item.Wait->Finish(false);
                continue;
            }
        }
        state->RunOne(item);
    }
    return G_SOURCE_REMOVE;
}

struct DelayedWork {
    StatePtr State;
    DelayedWorkId Id;
    std::function<void()> Work;
};

void DeleteDelayed(gpointer data) { delete static_cast<DelayedWork*>(data); }

gboolean RunDelayed(gpointer data) {
    auto* delayed = static_cast<DelayedWork*>(data);
    {
        std::lock_guard lock(delayed->State->Lock);
        // Forgotten before it runs, so cancelling this id from within the work, or later, does
        // nothing.
        delayed->State->DelayedSources.erase(delayed->Id);
        if (delayed->State->Closed) return G_SOURCE_REMOVE;
    }
    QueuedWork item{std::move(delayed->Work), nullptr};
    delayed->State->RunOne(item);
    return G_SOURCE_REMOVE;
}

// Caller holds the state's lock.
void ScheduleDrainLocked(const StatePtr& state) {
    if (state->DrainScheduled) return;
    state->DrainScheduled = true;
    GSource* source = g_idle_source_new();
    // Idle sources normally rank below GTK's layout and redraw; at default priority posted work
    // isn't held up by them.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns this heap copy of the pointer and frees it through DeleteStateRef when it is
    // destroyed.
    g_source_set_callback(source, DrainQueue, new StatePtr(state), DeleteStateRef);
    g_source_attach(source, state->Context);
    g_source_unref(source);
}

}  // namespace

GlibUiDispatcher::GlibUiDispatcher() : _state(std::make_shared<State>()) {
    _state->UiThread = std::this_thread::get_id();
    _state->Context = g_main_context_default();
    g_main_context_ref(_state->Context);
    _state->Loop = g_main_loop_new(_state->Context, FALSE);
}

GlibUiDispatcher::~GlibUiDispatcher() {
    Shutdown();
    g_main_loop_unref(_state->Loop);
    g_main_context_unref(_state->Context);
}

bool GlibUiDispatcher::IsOnUiThread() const { return std::this_thread::get_id() == _state->UiThread; }

bool GlibUiDispatcher::Post(std::function<void()> work) {
    std::lock_guard lock(_state->Lock);
    if (_state->Closed) return false;
    _state->Queue.push_back({std::move(work), nullptr});
    ScheduleDrainLocked(_state);
    return true;
}

bool GlibUiDispatcher::InvokeSync(std::function<void()> work) {
    // Queueing here would block the very thread that has to drain the queue. The work runs at
    // once, ahead of anything queued, and its exceptions reach the caller directly.
    if (IsOnUiThread()) {
        {
            std::lock_guard lock(_state->Lock);
            if (_state->Closed) return false;
        }
        work();
        return true;
    }
    auto wait = std::make_shared<SyncWait>();
    {
        std::lock_guard lock(_state->Lock);
        if (_state->Closed) return false;
        _state->Queue.push_back({std::move(work), wait});
        ScheduleDrainLocked(_state);
    }
    std::unique_lock lock(wait->Lock);
    // The condition also covers work that finished before the wait began.
    wait->Changed.wait(lock, [&] { return wait->Finished; });
    if (wait->Failure) std::rethrow_exception(wait->Failure);
    return wait->Ran;
}

DelayedWorkId GlibUiDispatcher::PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) {
    std::lock_guard lock(_state->Lock);
    if (_state->Closed) return 0;
    const DelayedWorkId id = _state->NextDelayedId++;
    // A negative delay such as -50 becomes 0 instead of a huge unsigned number.
    const auto ms = delay.count() < 0 ? 0 : delay.count();
    GSource* source = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_callback(source, RunDelayed, new DelayedWork{_state, id, std::move(work)}, DeleteDelayed);
    // Attached and recorded under one lock: RunDelayed takes it first, so even a delay of 0 can't
    // erase the id before it is stored.
    _state->DelayedSources[id] = g_source_attach(source, _state->Context);
    g_source_unref(source);
    return id;
}

void GlibUiDispatcher::CancelDelayed(DelayedWorkId id) {
    std::lock_guard lock(_state->Lock);
    const auto it = _state->DelayedSources.find(id);
    if (it == _state->DelayedSources.end()) return;
    if (GSource* source = g_main_context_find_source_by_id(_state->Context, it->second))
        g_source_destroy(source);
    _state->DelayedSources.erase(it);
}

void GlibUiDispatcher::Shutdown() {
    std::deque<QueuedWork> dropped;
    std::map<DelayedWorkId, guint> delayed;
    {
        std::lock_guard lock(_state->Lock);
        // Makes a repeated call harmless, such as the destructor's after an explicit one.
        if (_state->Closed) return;
        _state->Closed = true;
        // Taken out under the lock but finished and destroyed outside it, as destroying a callback
        // may run code that needs the lock.
        dropped.swap(_state->Queue);
        delayed.swap(_state->DelayedSources);
    }
    for (auto& item : dropped)
        if (item.Wait) item.Wait->Finish(false);
    for (const auto& [id, sourceId] : delayed)
        if (GSource* source = g_main_context_find_source_by_id(_state->Context, sourceId))
            g_source_destroy(source);
}

void GlibUiDispatcher::Run() {
    {
        std::lock_guard lock(_state->Lock);
        // g_main_loop_run would start the loop in spite of an earlier quit, so the flag remembers
        // it. It is never cleared: after Quit, Run doesn't start the loop again.
        if (_state->QuitRequested) return;
    }
    g_main_loop_run(_state->Loop);
}

void GlibUiDispatcher::Quit() {
    {
        std::lock_guard lock(_state->Lock);
        _state->QuitRequested = true;
    }
    g_main_loop_quit(_state->Loop);
}

void GlibUiDispatcher::SetFailureHandler(FailureHandler handler) {
    std::lock_guard lock(_state->Lock);
    _state->OnFailure = std::move(handler);
}

}  // namespace launcher::platform::gtk
