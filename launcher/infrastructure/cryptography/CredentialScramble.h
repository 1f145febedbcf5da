#pragma once
// The scrambled forms of account credentials, shared by the accounts store and the game's
// authentication token:
//   name form:     UTF-8 -> Blowfish (padding on) -> XOR
//   password form: UTF-8 -> XOR -> Blowfish (padding on)
// XOR means every byte XOR the low byte of key 1, then XOR the low byte of key 2. The forms
// bind the stored accounts file and the game client.
#include <cstdint>
#include <span>
#include <vector>

namespace launcher::infrastructure::cryptography {

class CredentialScramble {
public:
    CredentialScramble() = delete;

    static void Xor(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept;

    // One Blowfish object per call, padding on, released right after (also on failure). Empty
    // data gives an empty result without reaching the cipher.
    static std::vector<std::uint8_t> BlowfishEncrypt(std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> data);
    // Raises InvalidOperationError ("Decryption failed") for data whose length is not a
    // multiple of 8.
    static std::vector<std::uint8_t> BlowfishDecrypt(std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> data);

    static std::vector<std::uint8_t> EncryptName(std::span<const std::uint8_t> key, std::int32_t key1,
                                                 std::int32_t key2, std::span<const std::uint8_t> name);
    static std::vector<std::uint8_t> DecryptName(std::span<const std::uint8_t> key, std::int32_t key1,
                                                 std::int32_t key2, std::span<const std::uint8_t> nameForm);
    // The working copy of the password is wiped before returning.
    static std::vector<std::uint8_t> EncryptPassword(std::span<const std::uint8_t> key, std::int32_t key1,
                                                     std::int32_t key2, std::span<const std::uint8_t> password);
    // The plain password bytes; the caller wipes them when done.
    static std::vector<std::uint8_t> DecryptPassword(std::span<const std::uint8_t> key, std::int32_t key1,
                                                     std::int32_t key2,
                                                     std::span<const std::uint8_t> passwordForm);
};

}  // namespace launcher::infrastructure::cryptography
