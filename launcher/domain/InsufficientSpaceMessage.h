#pragma once
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The update needs more space than the drive has; the page answers "disk-space-response".
// Host-to-page message (see WebMessageBase.h): own members, then Type, written last.
struct InsufficientSpaceMessage {
    static constexpr WebMessageType Kind = WebMessageType::InsufficientDiskSpace;

    std::string RequiredSize{};                   // "requiredSize": size text
    std::string MissingSize{};                    // "missingSize": size text
    std::string DrivePath{};                      // "drivePath"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
