#include "launcher/infrastructure/communication/AuthDataGenerator.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <vector>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/cryptography/Blowfish.h"
#include "launcher/platform/LinuxNetworkAdapters.h"

namespace launcher::infrastructure::communication {

namespace {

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

constexpr char HexDigits[] = "0123456789ABCDEF";

// Wipes a buffer that held a password when it goes out of scope.
template <class Bytes>
struct WipeOnExit {
    Bytes& bytes;
    ~WipeOnExit() {
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
};

}  // namespace

void AuthDataGenerator::XorCredential(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept {
    const auto k1 = static_cast<std::uint8_t>(key1 & 0xFF);
    const auto k2 = static_cast<std::uint8_t>(key2 & 0xFF);
    for (auto& b : data) b = static_cast<std::uint8_t>((b ^ k1) ^ k2);
}

void AuthDataGenerator::CopyString(std::span<std::uint8_t> destination, std::string_view text) noexcept {
    if (destination.empty() || text.empty()) return;
    const std::size_t count = std::min(text.size(), destination.size() - 1);
    std::memcpy(destination.data(), text.data(), count);
}

std::string AuthDataGenerator::GetMacAddress() { return GetMacAddress(platform::LinuxNetworkAdapters()); }

std::string AuthDataGenerator::GetMacAddress(const platform::INetworkAdapters& adapters) {
    try {
        const auto list = adapters.GetAdapters();
        if (list.empty()) return std::string(NoAdapterText);
        const auto& address = list.front().Address;
        std::string text;
        for (std::size_t i = 0; i < 6; ++i) {
            const std::uint8_t b = i < address.size() ? address[i] : 0;
            text.push_back(HexDigits[b >> 4]);
            text.push_back(HexDigits[b & 0x0F]);
        }
        return text;
    } catch (...) {
        return std::string(NoAdapterText);
    }
}

AuthDataGenerator::Record AuthDataGenerator::BuildRecord(std::string_view accountName,
                                                         std::span<const std::uint8_t> password, std::string_view pin,
                                                         std::int32_t serverID, std::int32_t characterNum,
                                                         std::string_view ip) {
    Record record{};
    CopyString(std::span(record).subspan(NameOffset, NameSize), accountName);
    if (!password.empty()) {
        std::memcpy(record.data() + PasswordOffset, password.data(), std::min(password.size(), PasswordSize));
    }
    CopyString(std::span(record).subspan(PinOffset, PinSize), pin);
    const auto server = static_cast<std::uint32_t>(serverID);
    for (std::size_t i = 0; i < 4; ++i) record[ServerIdOffset + i] = static_cast<std::uint8_t>((server >> (8 * i)) & 0xFF);
    record[CharacterOffset] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(characterNum) & 0xFF);
    CopyString(std::span(record).subspan(IpOffset, IpSize), ip);
    return record;
}

std::string AuthDataGenerator::Encode(const Record& record, std::string_view adapterText) {
    std::array<std::uint8_t, 4> mask{0, 0, 0, 0};
    for (std::size_t i = 1; i < 4 && i < adapterText.size(); ++i) mask[i] = static_cast<std::uint8_t>(adapterText[i]);
    std::string token;
    token.reserve(TokenLength);
    for (std::size_t i = 0; i < RecordSize; ++i) {
        const std::uint8_t b = record[i] ^ mask[i % 4];
        token.push_back(HexDigits[b >> 4]);
        token.push_back(HexDigits[b & 0x0F]);
    }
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
    std::vector<std::uint8_t> keyBytes(key->begin(), key->end());
    WipeOnExit<std::vector<std::uint8_t>> wipeKey{keyBytes};
    return GetAuthString(accountName, passwordEncrypted, pin, serverID, characterNum, xorKey1, xorKey2, ip, keyBytes,
                         platform::LinuxNetworkAdapters());
}

std::string AuthDataGenerator::GetAuthString(std::string_view accountName,
                                             std::span<const std::uint8_t> passwordEncrypted, std::string_view pin,
                                             std::int32_t serverID, std::int32_t characterNum, std::int32_t xorKey1,
                                             std::int32_t xorKey2, std::string_view ip,
                                             std::span<const std::uint8_t> blowfishKey,
                                             const platform::INetworkAdapters& adapters) {
    std::vector<std::uint8_t> password;
    WipeOnExit<std::vector<std::uint8_t>> wipePassword{password};
    if (!passwordEncrypted.empty()) {
        cryptography::Blowfish cipher(blowfishKey);
        cipher.SetPaddingEnabled(true);
        password = cipher.Decrypt(passwordEncrypted);
        XorCredential(password, xorKey1, xorKey2);
    }
    Record record = BuildRecord(accountName, password, pin, serverID, characterNum, ip);
    WipeOnExit<Record> wipeRecord{record};
    return Encode(record, GetMacAddress(adapters));
}

}  // namespace launcher::infrastructure::communication
