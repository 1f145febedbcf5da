#pragma once
// A timer that calls its callback on the shared thread pool, first after dueTime and then every
// period (0 or less: once; a negative dueTime: never). Calls start on time whether or not the
// previous one has ended, so they may overlap. After Dispose no further call starts; one
// already running may still finish.
#include <chrono>
#include <functional>
#include <memory>

namespace launcher::core {

class Timer {
public:
    Timer(std::function<void()> callback, std::chrono::milliseconds dueTime,
          std::chrono::milliseconds period);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void Dispose();

private:
    struct State;
    std::shared_ptr<State> _state;
};

}  // namespace launcher::core
