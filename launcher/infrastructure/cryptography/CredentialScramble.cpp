/*
 * Builds and undoes the scrambled name and password forms by combining a byte-wise XOR with padded
 * Blowfish. Names are encrypted first and XORed last, passwords the other way round, and each
 * Decrypt method runs its partner's steps in reverse. The same key, key1 and key2 must be used in
 * both directions.
 */
#include "launcher/infrastructure/cryptography/CredentialScramble.h"

#include "launcher/core/SecureWipe.h"
#include "launcher/infrastructure/cryptography/Blowfish.h"

namespace launcher::infrastructure::cryptography {

// Works in place and undoes itself when run again with the same keys. With key1 0x1234 and key2
// 0x0F, byte 0x41 becomes 0x75 after 0x34 and then 0x7A.
void CredentialScramble::Xor(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept {
    const auto k1 = static_cast<std::uint8_t>(key1 & 0xFF);
    const auto k2 = static_cast<std::uint8_t>(key2 & 0xFF);
    for (auto& b : data) b = static_cast<std::uint8_t>((b ^ k1) ^ k2);
}

std::vector<std::uint8_t> CredentialScramble::BlowfishEncrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) {
    // Returns before the cipher is made, so with empty data even an empty key raises nothing.
    if (data.empty()) return {};
    Blowfish cipher(key);
    // Padding is off by default and must be on here and in BlowfishDecrypt alike. A 10-byte input
    // gives 16 bytes, and an 8-byte input also gives 16, since a full block is padded.
    cipher.SetPaddingEnabled(true);
    return cipher.Encrypt(data);
}

std::vector<std::uint8_t> CredentialScramble::BlowfishDecrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    Blowfish cipher(key);
    cipher.SetPaddingEnabled(true);
    return cipher.Decrypt(data);
}

std::vector<std::uint8_t> CredentialScramble::EncryptName(std::span<const std::uint8_t> key, std::int32_t key1,
                                                          std::int32_t key2, std::span<const std::uint8_t> name) {
    auto form = BlowfishEncrypt(key, name);
    // The XOR covers the whole cipher text, padding block included.
    Xor(form, key1, key2);
    return form;
}

std::vector<std::uint8_t> CredentialScramble::DecryptName(std::span<const std::uint8_t> key, std::int32_t key1,
                                                          std::int32_t key2,
                                                          std::span<const std::uint8_t> nameForm) {
    // The input is a read-only view, so the XOR needs its own copy.
    std::vector<std::uint8_t> bytes(nameForm.begin(), nameForm.end());
    Xor(bytes, key1, key2);
    return BlowfishDecrypt(key, bytes);
}

std::vector<std::uint8_t> CredentialScramble::EncryptPassword(std::span<const std::uint8_t> key, std::int32_t key1,
                                                              std::int32_t key2,
                                                              std::span<const std::uint8_t> password) {
    std::vector<std::uint8_t> bytes(password.begin(), password.end());
    // Declared before the steps that can throw, so the copy is wiped on failure too.
    core::ScopedWipe wipe(bytes);
    Xor(bytes, key1, key2);
    return BlowfishEncrypt(key, bytes);
}

std::vector<std::uint8_t> CredentialScramble::DecryptPassword(std::span<const std::uint8_t> key, std::int32_t key1,
                                                              std::int32_t key2,
                                                              std::span<const std::uint8_t> passwordForm) {
    // Blowfish comes off first, because it was the last step applied to a password.
    auto bytes = BlowfishDecrypt(key, passwordForm);
    Xor(bytes, key1, key2);
    return bytes;
}

}  // namespace launcher::infrastructure::cryptography
