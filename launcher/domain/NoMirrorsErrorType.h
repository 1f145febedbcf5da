#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// Why nothing usable came from the mirrors.
enum class NoMirrorsErrorType : int32_t {
    MirrorsUnavailable = 0,
    PatchlistNotFound = 1,
};

// The member name as the page receives it; a value outside the members gives its number.
inline std::string NoMirrorsErrorTypeName(NoMirrorsErrorType value) {
    switch (value) {
        case NoMirrorsErrorType::MirrorsUnavailable: return "MirrorsUnavailable";
        case NoMirrorsErrorType::PatchlistNotFound: return "PatchlistNotFound";
    }
    return std::to_string(static_cast<int32_t>(value));
}

}  // namespace launcher::domain
