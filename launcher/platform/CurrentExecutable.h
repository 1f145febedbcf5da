#pragma once
#include <filesystem>
#include <optional>

namespace launcher::platform {

class CurrentExecutable {
public:
    CurrentExecutable() = delete;
    // The full path of the running executable (/proc/self/exe); nullopt when the system does
    // not say. Read it before renaming the file: afterwards the link names the new place.
    static std::optional<std::filesystem::path> Path();
};

}  // namespace launcher::platform
