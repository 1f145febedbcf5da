#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "launcher/domain/CheckType.h"

namespace launcher::domain {

// Reads the check type that the page names in "checkType".
class CheckTypeParser {
public:
    // "full", "medium" and "quick" in any letter case; null and every other text give QuickCheck.
    static CheckType Parse(const std::optional<std::string>& text);
    static CheckType Parse(std::string_view text);
    static CheckType Parse(const char* text) { return Parse(std::string_view(text)); }
};

}  // namespace launcher::domain
