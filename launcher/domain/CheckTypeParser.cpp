#include "launcher/domain/CheckTypeParser.h"

namespace launcher::domain {

CheckType CheckTypeParser::Parse(const std::optional<std::string>& text) {
    return text ? Parse(std::string_view(*text)) : CheckType::QuickCheck;
}

CheckType CheckTypeParser::Parse(std::string_view text) {
    // The three words are ASCII, so ASCII lower-casing is the culture-independent rule here.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "full") return CheckType::FullCheck;
    if (lower == "medium") return CheckType::MediumCheck;
    return CheckType::QuickCheck;
}

}  // namespace launcher::domain
