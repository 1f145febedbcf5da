#pragma once
#include <string_view>

namespace launcher::infrastructure::logging {

// Lowest first; a pipeline passes an event when its level is at or above the floor.
enum class LogLevel { Verbose = 0, Debug = 1, Information = 2, Warning = 3, Error = 4, Fatal = 5 };

// "VRB", "DBG", "INF", "WRN", "ERR", "FTL".
constexpr std::string_view LevelCode(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::Verbose: return "VRB";
        case LogLevel::Debug: return "DBG";
        case LogLevel::Information: return "INF";
        case LogLevel::Warning: return "WRN";
        case LogLevel::Error: return "ERR";
        case LogLevel::Fatal: return "FTL";
    }
    return "???";
}

}  // namespace launcher::infrastructure::logging
