/*
 * Builds the login token: a fixed 100-byte record of account name, password, pin, server,
 * character and IP, masked with characters of the network adapter's address and written as hex.
 * The short GetAuthString overload fetches the Blowfish key and the platform's adapters, then
 * calls the full one. That one decrypts the password, fills the record through BuildRecord and
 * passes it to Encode. Guards tie the wiping of the key copy, the password and the record to the
 * end of their scopes.
 */
#include "launcher/infrastructure/communication/AuthDataGenerator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Hex.h"
#include "launcher/core/SecureWipe.h"
#include "launcher/infrastructure/cryptography/CredentialScramble.h"
#include "launcher/platform/PlatformDefaults.h"

namespace launcher::infrastructure::communication {

namespace {

// Byte layout of the record. Bytes 74 and 75, between pin and server id, and the last three bytes
// are not written by BuildRecord and stay zero.
constexpr std::size_t NameOffset = 0;
constexpr std::size_t NameSize = 32;
constexpr std::size_t PasswordOffset = 32;
constexpr std::size_t PasswordSize = 32;
constexpr std::size_t PinOffset = 64;
constexpr std::size_t PinSize = 10;
constexpr std::size_t ServerIdOffset = 76;
constexpr std::size_t CharacterOffset = 80;
constexpr std::size_t IpOffset = 81;
constexpr std::size_t IpSize = 16;
static_assert(IpOffset + IpSize + 3 == AuthDataGenerator::RecordSize);

}  // namespace

void AuthDataGenerator::XorCredential(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept {
    cryptography::CredentialScramble::Xor(data, key1, key2);
}

// Copies at most size - 1 bytes and writes no terminator itself; it relies on the destination
// being zeroed beforehand. A 40-character name in the 32-byte field keeps its first 31 characters.
void AuthDataGenerator::CopyString(std::span<std::uint8_t> destination, std::string_view text) noexcept {
    if (destination.empty() || text.empty()) return;
    const std::size_t count = std::min(text.size(), destination.size() - 1);
    std::memcpy(destination.data(), text.data(), count);
}

std::string AuthDataGenerator::GetMacAddress() { return GetMacAddress(*platform::PlatformDefaults::NetworkAdapters()); }

std::string AuthDataGenerator::GetMacAddress(const platform::INetworkAdapters& adapters) {
    try {
        const auto list = adapters.GetAdapters();
        if (list.empty()) return std::string(NoAdapterText);
        // Only the first adapter counts, so the order of the list decides the address. An address
        // shorter than six bytes is padded with zeros.
        const auto& address = list.front().Address;
        std::string text;
        for (std::size_t i = 0; i < 6; ++i) core::Hex::AppendByte(text, i < address.size() ? address[i] : 0);
        return text;
    } catch (...) {
        // By contract this never raises: an adapter list that cannot be read counts as none.
        return std::string(NoAdapterText);
    }
}

AuthDataGenerator::Record AuthDataGenerator::BuildRecord(std::string_view accountName,
                                                         std::span<const std::uint8_t> password, std::string_view pin,
                                                         std::int32_t serverID, std::int32_t characterNum,
                                                         std::string_view ip) {
    // The value initialisation zeroes every byte, which gives the text fields their terminators
    // and the gaps their content.
    Record record{};
    CopyString(std::span(record).subspan(NameOffset, NameSize), accountName);
    if (!password.empty()) {
        // Unlike the text fields, the password may fill all 32 bytes and then has no terminating
        // zero; longer input is cut.
        std::memcpy(record.data() + PasswordOffset, password.data(), std::min(password.size(), PasswordSize));
    }
    CopyString(std::span(record).subspan(PinOffset, PinSize), pin);
    // The id is written low byte first whatever the machine's byte order: 258 becomes 02 01 00 00.
    // The unsigned cast keeps the shifts well defined for negative ids.
    const auto server = static_cast<std::uint32_t>(serverID);
    for (std::size_t i = 0; i < 4; ++i) record[ServerIdOffset + i] = static_cast<std::uint8_t>((server >> (8 * i)) & 0xFF);
    // Only the low byte is kept, so -1 is stored as FF.
    record[CharacterOffset] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(characterNum) & 0xFF);
    CopyString(std::span(record).subspan(IpOffset, IpSize), ip);
    return record;
}

std::string AuthDataGenerator::Encode(const Record& record, std::string_view adapterText) {
    // Mask byte 0 stays zero, so record bytes 0, 4, 8 and so on go out unmasked. The others take
    // the character codes at positions 1 to 3 of the adapter text: "0123" gives 00 31 32 33. A
    // shorter text leaves the remaining mask bytes zero.
    std::array<std::uint8_t, 4> mask{0, 0, 0, 0};
    for (std::size_t i = 1; i < 4 && i < adapterText.size(); ++i) mask[i] = static_cast<std::uint8_t>(adapterText[i]);
    std::string token;
    token.reserve(TokenLength);
    for (std::size_t i = 0; i < RecordSize; ++i)
        core::Hex::AppendByte(token, static_cast<std::uint8_t>(record[i] ^ mask[i % 4]));
    return token;
}

std::string AuthDataGenerator::GetAuthString(std::string_view accountName,
                                             std::span<const std::uint8_t> passwordEncrypted, std::string_view pin,
                                             std::int32_t serverID, std::int32_t characterNum, std::int32_t xorKey1,
                                             std::int32_t xorKey2, std::string_view ip) {
    const auto key = application::configuration::ProjectConfig::BlowfishKey();
    if (!key || key->empty()) {
        throw core::InvalidOperationError("The Blowfish key of the installation is not configured");
    }
    // The copy has to outlive the call below, which receives it only as a span.
    std::vector<std::uint8_t> keyBytes(key->begin(), key->end());
    core::ScopedWipe wipeKey(keyBytes);
    return GetAuthString(accountName, passwordEncrypted, pin, serverID, characterNum, xorKey1, xorKey2, ip, keyBytes,
                         *platform::PlatformDefaults::NetworkAdapters());
}

std::string AuthDataGenerator::GetAuthString(std::string_view accountName,
                                             std::span<const std::uint8_t> passwordEncrypted, std::string_view pin,
                                             std::int32_t serverID, std::int32_t characterNum, std::int32_t xorKey1,
                                             std::int32_t xorKey2, std::string_view ip,
                                             std::span<const std::uint8_t> blowfishKey,
                                             const platform::INetworkAdapters& adapters) {
    std::vector<std::uint8_t> password =
        cryptography::CredentialScramble::DecryptPassword(blowfishKey, xorKey1, xorKey2, passwordEncrypted);
    core::ScopedWipe wipePassword(password);
    Record record = BuildRecord(accountName, password, pin, serverID, characterNum, ip);
    core::ScopedWipe wipeRecord(record);
    // The returned string is built before the guards' destructors run, so Encode still reads the
    // intact record.
    return Encode(record, GetMacAddress(adapters));
}

}  // namespace launcher::infrastructure::communication
