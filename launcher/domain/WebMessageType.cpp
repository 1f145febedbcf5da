/*
 * Converts message kinds to their JSON texts and back through one table indexed by the enum's
 * numeric value.
 */
#include "launcher/domain/WebMessageType.h"

#include <array>
#include <charconv>

namespace launcher::domain {
namespace {

// Position is meaning here: entry 9 is the text of UpdateProgress = 9. A new kind needs its text
// at the same index and a higher kWebMessageTypeCount, since a missing initialiser would compile
// as an empty text.
constexpr std::array<std::string_view, kWebMessageTypeCount> kTexts = {
    "extra-files-found",
    "insufficient-disk-space",
    "disk-space-error",
    "update-check-result",
    "update-error",
    "update-completed",
    "update-cancelled",
    "update-status",
    "full-check-completed",
    "update-progress",
    "local-accounts",
    "local-account-data-for-edit",
    "local-account-operation-result",
    "show-first-run-confirmation",
    "invalid-launcher-location",
    "game-settings",
    "no-mirrors-available",
    "file-errors-detected",
    "import-accounts",
    "export-accounts",
    "download-speed-limit",
    "server-list",
};

}  // namespace

std::string_view WebMessageTypeText(WebMessageType value) noexcept {
    const auto index = static_cast<int32_t>(value);
    if (index < 0 || index >= kWebMessageTypeCount) return {};
    return kTexts[static_cast<size_t>(index)];
}

std::optional<WebMessageType> ParseWebMessageType(std::string_view text) noexcept {
    for (size_t i = 0; i < kTexts.size(); ++i)
        if (kTexts[i] == text) return static_cast<WebMessageType>(i);
    int32_t number = 0;
    const char* end = text.data() + text.size();
    // Reached only when no text matched. The ptr check refuses trailing characters: "9" gives
    // UpdateProgress, "9x" gives nullopt.
    auto [ptr, ec] = std::from_chars(text.data(), end, number);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    // "-1" and "22" parse as numbers but are stopped here, before the cast.
    if (number < 0 || number >= kWebMessageTypeCount) return std::nullopt;
    return static_cast<WebMessageType>(number);
}

}  // namespace launcher::domain
