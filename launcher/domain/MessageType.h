#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// The step of an update run that a progress report belongs to.
enum class MessageType : int32_t {
    General = 0,
    Verification = 1,
    Download = 2,
    Unpack = 3,
};

// The member name as the page receives it; a value outside the members gives its number.
inline std::string MessageTypeName(MessageType value) {
    switch (value) {
        case MessageType::General: return "General";
        case MessageType::Verification: return "Verification";
        case MessageType::Download: return "Download";
        case MessageType::Unpack: return "Unpack";
    }
    return std::to_string(static_cast<int32_t>(value));
}

}  // namespace launcher::domain
