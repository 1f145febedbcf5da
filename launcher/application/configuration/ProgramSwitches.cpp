/*
 * Keeps the process-wide switches as an immutable snapshot behind a mutex: Set swaps in a new one,
 * and a snapshot already handed out by Current stays valid and unchanged.
 */
#include "launcher/application/configuration/ProgramSwitches.h"

#include <mutex>

namespace launcher::application::configuration {
namespace {

struct State {
    std::mutex lock;
    std::shared_ptr<const ProgramSwitches> current = std::make_shared<const ProgramSwitches>();
};

State& GetState() {
    static State state;
    return state;
}

}  // namespace

std::shared_ptr<const ProgramSwitches> ProgramSwitches::Current() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.current;
}

void ProgramSwitches::Set(ProgramSwitches switches) {
    // Built before the lock is taken, so that readers do not wait for the allocation.
    auto shared = std::make_shared<const ProgramSwitches>(std::move(switches));
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.current = std::move(shared);
}

}  // namespace launcher::application::configuration
