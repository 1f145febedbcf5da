/*
 * Parses and prints version numbers, with -1 standing for an absent third or fourth component.
 * TryParse does the parsing and Parse only turns its empty result into an exception. The two
 * printing methods differ in how they treat -1: one leaves the component out, the other writes 0.
 */
#include "launcher/core/VersionNumber.h"

#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/core/InvariantFormat.h"

namespace launcher::core {
namespace {

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

VersionNumber::VersionNumber(int32_t major, int32_t minor, int32_t build, int32_t revision)
    : _major(major), _minor(minor), _build(build), _revision(revision) {}

std::optional<VersionNumber> VersionNumber::TryParse(std::string_view text) {
    std::vector<int32_t> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const auto piece = Trim(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        const auto value = InvariantFormat::ParseInt32(piece);
        // The count is tested before the push, so a fifth component fails: "1.2.3.4.5" is rejected
        // at the "5".
        if (!value || *value < 0 || parts.size() == 4) return std::nullopt;
        parts.push_back(*value);
        if (dot == std::string_view::npos) break;
        // After a trailing dot, start equals text.size(), which find and substr both accept; the
        // next piece is then empty.
        start = dot + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    // "1.2" becomes 1, 2, -1, -1.
    parts.resize(4, -1);
    return VersionNumber(parts[0], parts[1], parts[2], parts[3]);
}

VersionNumber VersionNumber::Parse(std::string_view text) {
    auto version = TryParse(text);
    if (!version) throw FormatError("Version string portion was too short or too long, or not a number: " + std::string(text));
    return *version;
}

std::string VersionNumber::ToString() const {
    std::string text = std::to_string(_major) + "." + std::to_string(_minor);
    if (_build >= 0) {
        text += "." + std::to_string(_build);
        if (_revision >= 0) text += "." + std::to_string(_revision);
    }
    return text;
}

std::string VersionNumber::ToFourPartString() const {
    return std::to_string(_major) + "." + std::to_string(_minor) + "." + std::to_string(_build < 0 ? 0 : _build) + "." +
           std::to_string(_revision < 0 ? 0 : _revision);
}

}  // namespace launcher::core
