/*
 * Turns a DNS record entry into a loadable page address, then adds the query that marks the
 * launcher and varies with time.
 */
#include "launcher/ui/LauncherPageAddress.h"

#include "launcher/core/WhiteSpace.h"

namespace launcher::ui {
namespace {

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string LauncherPageAddress::FromRecordEntry(std::string_view entry) {
    const std::string_view trimmed = core::WhiteSpace::Trim(entry);
    if (StartsWithIgnoringAsciiCase(trimmed, "http://") || StartsWithIgnoringAsciiCase(trimmed, "https://"))
        return std::string(trimmed);
    return "https://" + std::string(trimmed);
}

std::string LauncherPageAddress::WithLauncherMarker(std::string_view candidate, std::int64_t unixTimeMilliseconds) {
    std::string address(candidate);
    address += candidate.find('?') == std::string_view::npos ? '?' : '&';
    address += "launcher=true&t=";
    address += std::to_string(unixTimeMilliseconds);
    return address;
}

}  // namespace launcher::ui
