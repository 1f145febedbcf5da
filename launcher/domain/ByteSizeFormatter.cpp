#include "launcher/domain/ByteSizeFormatter.h"

#include <string_view>

namespace launcher::domain {
namespace {

// value / unit with two decimals, rounded half away from zero. Computed in integers: the
// quotient of a count by a power of two is an exact decimal, so this is the exact rounding.
std::string Scaled(int64_t value, uint64_t unit, std::string_view suffix, char decimalSeparator) {
    const auto n = static_cast<unsigned __int128>(static_cast<uint64_t>(value));
    const auto hundredths = static_cast<uint64_t>((n * 200 + unit) / (2 * static_cast<unsigned __int128>(unit)));
    std::string fraction = std::to_string(hundredths % 100);
    if (fraction.size() < 2) fraction.insert(0, 1, '0');
    return std::to_string(hundredths / 100) + decimalSeparator + fraction + std::string(suffix);
}

}  // namespace

std::string ByteSizeFormatter::FormatBytes(int64_t bytes) { return FormatBytes(bytes, '.'); }

std::string ByteSizeFormatter::FormatBytes(int64_t bytes, char decimalSeparator) {
    constexpr int64_t kKb = 1024;
    constexpr int64_t kMb = kKb * 1024;
    constexpr int64_t kGb = kMb * 1024;
    if (bytes >= kGb) return Scaled(bytes, kGb, " GB", decimalSeparator);
    if (bytes >= kMb) return Scaled(bytes, kMb, " MB", decimalSeparator);
    if (bytes >= kKb) return Scaled(bytes, kKb, " KB", decimalSeparator);
    return std::to_string(bytes) + " B";
}

}  // namespace launcher::domain
