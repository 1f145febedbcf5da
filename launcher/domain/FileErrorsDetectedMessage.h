#pragma once
#include <string>
#include <vector>

#include "launcher/domain/FileErrorInfo.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Files failed their checks during an update. Host-to-page message (see WebMessageBase.h): own
// members, then Type, written last.
struct FileErrorsDetectedMessage {
    static constexpr WebMessageType Kind = WebMessageType::FileErrorsDetected;

    std::string Message{};                        // "message"
    std::vector<FileErrorInfo> FileErrors{};      // "fileErrors"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
