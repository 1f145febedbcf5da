#pragma once
// Runs fn on another thread after a short pause; joins on destruction.
#include <chrono>
#include <thread>
#include <utility>

namespace launcher::tests {

class Later {
public:
    template <typename Fn>
    explicit Later(Fn fn, std::chrono::milliseconds delay = std::chrono::milliseconds(20))
        : _thread([fn = std::move(fn), delay]() mutable {
              std::this_thread::sleep_for(delay);
              fn();
          }) {}
    ~Later() { _thread.join(); }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

private:
    std::thread _thread;
};

}  // namespace launcher::tests
