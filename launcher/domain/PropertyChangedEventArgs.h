#pragma once
#include <string>
#include <utility>

namespace launcher::domain {

// A property of Sender changed; an empty PropertyName means all of them.
struct PropertyChangedEventArgs {
    const void* Sender = nullptr;
    std::string PropertyName;
};

}  // namespace launcher::domain
