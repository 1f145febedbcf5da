#pragma once
// Builds account files from the format's own description, independently of the writer:
// big-endian int32, strings as length + UTF-16BE, byte arrays as length + bytes, the name form
// as Blowfish-then-XOR and the password form as XOR-then-Blowfish.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/infrastructure/cryptography/Blowfish.h"
#include "launcher/infrastructure/persistence/AccountCredentials.h"

namespace launcher::tests::accounts {

using Bytes = std::vector<std::uint8_t>;

// Test-only key material, not shaped like an installation's real values.
inline const std::string TestBlowfishKey = "TESTKEY-ACCOUNTS";
constexpr std::int32_t TestXor1 = 0x5A21;  // low byte 0x21
constexpr std::int32_t TestXor2 = -0x70;   // low byte 0x90

inline infrastructure::persistence::AccountCredentials TestCredentials() {
    return {TestBlowfishKey, TestXor1, TestXor2};
}

inline Bytes Xor(Bytes bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(b ^ 0x21 ^ 0x90);
    return bytes;
}

inline Bytes Cipher(const Bytes& data, bool encrypt) {
    if (data.empty()) return {};
    infrastructure::cryptography::Blowfish blowfish(Bytes(TestBlowfishKey.begin(), TestBlowfishKey.end()));
    blowfish.SetPaddingEnabled(true);
    return encrypt ? blowfish.Encrypt(data) : blowfish.Decrypt(data);
}

inline Bytes NameForm(const std::string& name) { return Xor(Cipher(Bytes(name.begin(), name.end()), true)); }
inline Bytes PasswordForm(const std::string& password) {
    return Cipher(Xor(Bytes(password.begin(), password.end())), true);
}

class FileBuilder {
public:
    FileBuilder& Int(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
        return *this;
    }
    // UTF-16BE of a text of code points below U+10000 given as char16_t.
    FileBuilder& String(const std::u16string& text) {
        Int(static_cast<std::int32_t>(text.size() * 2));
        for (char16_t c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        }
        return *this;
    }
    FileBuilder& Array(const Bytes& data) {
        Int(static_cast<std::int32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    FileBuilder& Raw(const Bytes& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // One version-3 record.
    FileBuilder& Record(const std::u16string& display, const std::string& name, const std::string& password,
                        const std::u16string& pin, std::int32_t server, std::int32_t character) {
        return String(display).Array(NameForm(name)).Array(PasswordForm(password)).String(pin).Int(server).Int(character);
    }

    Bytes bytes;
};

}  // namespace launcher::tests::accounts
