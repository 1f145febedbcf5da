#pragma once
#include <cstdint>
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// One account's values for the page's edit form. The stored password never leaves the host:
// Password is always empty. Host-to-page message (see WebMessageBase.h): own members, then Type,
// written last.
struct LocalAccountDataForEditMessage {
    static constexpr WebMessageType Kind = WebMessageType::LocalAccountDataForEdit;

    std::string Name{};                           // "name"
    std::string DisplayName{};                    // "displayName"
    std::string Pin{};                            // "pin"
    int32_t ServerId = 0;                         // "serverId"
    int32_t CharacterNumber = 0;                  // "characterNumber"
    std::string Password{};                       // "password": always empty
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
