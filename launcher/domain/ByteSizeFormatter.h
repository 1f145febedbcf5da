#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// The size texts of the disk-space message: powers of 1,024, two decimals, no group
// separators. The process locale is never consulted: the caller names the decimal separator.
class ByteSizeFormatter {
public:
    // 1023 -> "1023 B", 1024 -> "1.00 KB", 1572864 -> "1.50 MB", 5368709120 -> "5.00 GB";
    // a negative count -> "-5 B". A point as the decimal separator.
    static std::string FormatBytes(int64_t bytes);
    // The same in the user's number format: FormatBytes(1572864, ',') -> "1,50 MB".
    static std::string FormatBytes(int64_t bytes, char decimalSeparator);
};

}  // namespace launcher::domain
