#pragma once
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// First run: the page is asked to confirm the install folder. Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct FirstRunConfirmationMessage {
    static constexpr WebMessageType Kind = WebMessageType::FirstRunConfirmation;

    std::string InstallPath{};                    // "installPath": absolute, with a trailing separator
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
