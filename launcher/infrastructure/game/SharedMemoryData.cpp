/*
 * Converts between the raw bytes of the block and a checked name and version; Read and Write
 * mirror each other over one byte layout.
 */
#include "launcher/infrastructure/game/SharedMemoryData.h"

#include <algorithm>
#include <cstring>

#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::game {

SharedMemoryData SharedMemoryData::Read(std::span<const std::uint8_t, Size> bytes) {
    const auto nameBytes = bytes.first<AccountNameSize>();
    // Without a zero byte the search stops at the end of the field, so a name that fills all 256
    // bytes is taken whole.
    const auto end = std::find(nameBytes.begin(), nameBytes.end(), std::uint8_t{0});
    SharedMemoryData data;
    data.AccountName.assign(reinterpret_cast<const char*>(nameBytes.data()),
                            static_cast<std::size_t>(end - nameBytes.begin()));
    if (!core::Utf8::IsValid(data.AccountName)) throw core::FormatError("The account name is not UTF-8");
    std::uint32_t version = 0;
    // Assembled byte by byte, the result does not depend on the machine's byte order: 2C 01 00 00
    // gives 0x2C + 0x100 = 300.
    for (std::size_t i = 0; i < 4; ++i) version |= static_cast<std::uint32_t>(bytes[AccountNameSize + i]) << (8 * i);
    data.DllVersion = static_cast<std::int32_t>(version);
    return data;
}

void SharedMemoryData::Write(std::span<std::uint8_t, Size> bytes, std::string_view accountName,
                             std::int32_t dllVersion) {
    // Clearing first leaves a zero after a shorter name, which is where Read stops.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::memcpy(bytes.data(), accountName.data(), std::min(accountName.size(), AccountNameSize));
    const auto version = static_cast<std::uint32_t>(dllVersion);
    for (std::size_t i = 0; i < 4; ++i) bytes[AccountNameSize + i] = static_cast<std::uint8_t>(version >> (8 * i));
}

}  // namespace launcher::infrastructure::game
