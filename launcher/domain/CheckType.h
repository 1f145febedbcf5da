#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// Depth of an update check; grows from QuickCheck to FullCheck.
enum class CheckType : int32_t {
    QuickCheck = 0,
    MediumCheck = 1,
    FullCheck = 2,
};

// The member name, as logged.
inline std::string CheckTypeName(CheckType value) {
    switch (value) {
        case CheckType::QuickCheck: return "QuickCheck";
        case CheckType::MediumCheck: return "MediumCheck";
        case CheckType::FullCheck: return "FullCheck";
    }
    return std::to_string(static_cast<int32_t>(value));
}

}  // namespace launcher::domain
