#pragma once
#include <string>
#include <vector>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Files in the game folder that the patch list does not name. Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct ExtraFilesFoundMessage {
    static constexpr WebMessageType Kind = WebMessageType::ExtraFilesFound;

    std::vector<std::string> Files{};             // "files"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
