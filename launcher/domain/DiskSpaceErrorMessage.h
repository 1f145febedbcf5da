#pragma once
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Writing a downloaded or unpacked file failed for lack of space. Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct DiskSpaceErrorMessage {
    static constexpr WebMessageType Kind = WebMessageType::DiskSpaceError;

    std::string Message{};                        // "message"
    std::string FileName{};                       // "fileName"
    std::string DrivePath{};                      // "drivePath"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
