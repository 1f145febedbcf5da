#pragma once
// The authentication token handed to the game client: a 100-byte record (little-endian)
//   0 name[32]  32 password[32]  64 pin[10]  74 pad[2]  76 serverID int32  80 characterNum int8
//   81 ip[16]  97 pad[3]
// whose byte i is XORed with mask[i % 4], mask = 00 and the 2nd..4th characters of the first
// network adapter's address as twelve upper-case hex digits ("000000000000" when there is
// none), written as 200 upper-case hex digits. The layout binds the game client.
// Neither the token nor the password it carries may be logged.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "launcher/platform/INetworkAdapters.h"

namespace launcher::infrastructure::communication {

class AuthDataGenerator {
public:
    AuthDataGenerator() = delete;

    static constexpr std::size_t RecordSize = 100;
    static constexpr std::size_t TokenLength = 200;
    static constexpr std::string_view NoAdapterText = "000000000000";

    using Record = std::array<std::uint8_t, RecordSize>;

    // With the installation's Blowfish key and the machine's adapters. Raises
    // InvalidOperationError when the key is not configured, and "Decryption failed" for a
    // password form whose length is not a multiple of 8.
    static std::string GetAuthString(std::string_view accountName, std::span<const std::uint8_t> passwordEncrypted,
                                     std::string_view pin, std::int32_t serverID, std::int32_t characterNum,
                                     std::int32_t xorKey1, std::int32_t xorKey2, std::string_view ip = {});
    // The same with the key and the adapter list given.
    static std::string GetAuthString(std::string_view accountName, std::span<const std::uint8_t> passwordEncrypted,
                                     std::string_view pin, std::int32_t serverID, std::int32_t characterNum,
                                     std::int32_t xorKey1, std::int32_t xorKey2, std::string_view ip,
                                     std::span<const std::uint8_t> blowfishKey,
                                     const platform::INetworkAdapters& adapters);

    // The unmasked record for plain password bytes.
    static Record BuildRecord(std::string_view accountName, std::span<const std::uint8_t> password,
                              std::string_view pin, std::int32_t serverID, std::int32_t characterNum,
                              std::string_view ip);
    // The masked record as hex digits.
    static std::string Encode(const Record& record, std::string_view adapterText);

    // Every byte XOR the low byte of key1, then XOR the low byte of key2.
    static void XorCredential(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept;
    // The UTF-8 bytes of the text, at most destination.size() - 1 of them (cut even inside a
    // character); nothing for an empty text.
    static void CopyString(std::span<std::uint8_t> destination, std::string_view text) noexcept;
    // The first adapter's first six address bytes as "%02X" x 6 (missing bytes as 00);
    // "000000000000" when the list is empty or cannot be read. Never raises.
    static std::string GetMacAddress();
    static std::string GetMacAddress(const platform::INetworkAdapters& adapters);
};

}  // namespace launcher::infrastructure::communication
