#pragma once
// Number formatting and parsing that never depend on the process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::core::InvariantFormat {

// 1358023 -> "1,358,023"; -1234 -> "-1,234".
std::string Thousands(int64_t value);
std::string Thousands(uint64_t value);
// Fixed decimals, rounded half away from zero: (12.5, 2) -> "12.50".
std::string Fixed(double value, int decimals);
// Shortest text that reads back to the same double ("0.1", "1E+20" style is not used: "1e+20").
std::string Double(double value);
// Whole-text parsing; nullopt on anything but an optional '-' (or '+') and digits, or overflow.
std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<uint64_t> ParseUInt64(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

}  // namespace launcher::core::InvariantFormat
