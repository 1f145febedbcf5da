#pragma once
// Progress reports as in the rest of the host: IProgress<T> is the sink an operation reports to,
// Progress<T> forwards reports to a handler, one call at a time, from whatever thread reports.
#include <functional>
#include <mutex>
#include <utility>

namespace launcher::core {

template <typename T>
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void Report(const T& value) = 0;
};

template <typename T>
class Progress : public IProgress<T> {
public:
    using Handler = std::function<void(const T&)>;

    Progress() = default;
    explicit Progress(Handler handler) : _handler(std::move(handler)) {}

    void Report(const T& value) override {
        std::lock_guard lock(_mutex);
        if (_handler) _handler(value);
    }

private:
    std::recursive_mutex _mutex;  // a handler may report again from inside itself
    Handler _handler;
};

}  // namespace launcher::core
