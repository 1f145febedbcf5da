#pragma once
// The protection block that the game client's protection module publishes in each running
// client (260 bytes, little-endian; the layout binds the game side):
//   0 AccountName[256]  the account's login name (UTF-8), ending at the first zero byte or
//                       after 256 bytes
//   256 DllVersion      int32, the protection module's version
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher::infrastructure::game {

struct SharedMemoryData {
    static constexpr std::size_t Size = 260;
    static constexpr std::size_t AccountNameSize = 256;

    std::string AccountName;
    std::int32_t DllVersion = 0;

    // Raises FormatError when the name is not UTF-8.
    static SharedMemoryData Read(std::span<const std::uint8_t, Size> bytes);
    // The game side's write: the name cut to 256 bytes, zero-padded.
    static void Write(std::span<std::uint8_t, Size> bytes, std::string_view accountName, std::int32_t dllVersion);
};

}  // namespace launcher::infrastructure::game
