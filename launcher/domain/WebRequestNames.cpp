/*
 * Lower-cases a copy of the received name and looks it up in All, so "Check-Updates" gives
 * "check-updates" and an unlisted name gives nullopt.
 */
#include "launcher/domain/WebRequestNames.h"

#include <algorithm>

namespace launcher::domain {

std::optional<std::string> WebRequestNames::Match(const std::optional<std::string>& receivedName) {
    if (!receivedName) return std::nullopt;
    std::string lower = *receivedName;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (std::find(All.begin(), All.end(), lower) == All.end()) return std::nullopt;
    return lower;
}

}  // namespace launcher::domain
