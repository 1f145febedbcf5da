#pragma once
// The installation's credential keys and the two scrambled forms built from them
// (cryptography::CredentialScramble; the password form is what Account::PasswordHashed holds).
// A missing or unusable key leaves the object unconfigured: every step then raises
// InvalidOperationError instead of scrambling with some other key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::infrastructure::persistence {

class AccountCredentials {
public:
    static constexpr std::string_view NotConfiguredMessage =
        "The account credential keys of the installation are not configured";

    AccountCredentials(std::optional<std::string> blowfishKey, std::optional<std::int32_t> xorKey1,
                       std::optional<std::int32_t> xorKey2);
    // The keys of ProjectConfig (the installation settings).
    static AccountCredentials FromProjectConfig();

    AccountCredentials(const AccountCredentials& other) = default;
    AccountCredentials& operator=(const AccountCredentials& other) = default;
    ~AccountCredentials();

    bool IsConfigured() const noexcept { return _configured; }
    // The UTF-8 bytes of the Blowfish key and the two XOR keys; raise when not configured.
    const std::vector<std::uint8_t>& BlowfishKey() const;
    std::int32_t XorKey1() const;
    std::int32_t XorKey2() const;

    void XorCredential(std::span<std::uint8_t> data) const;
    std::vector<std::uint8_t> EncryptName(std::string_view name) const;
    // Raises InvalidOperationError ("Decryption failed") for a form whose length is not a
    // multiple of 8. Bytes that are not UTF-8 become U+FFFD.
    std::string DecryptName(std::span<const std::uint8_t> nameForm) const;
    std::vector<std::uint8_t> EncryptPassword(std::string_view password) const;
    std::string DecryptPassword(std::span<const std::uint8_t> passwordForm) const;

    // One Blowfish object per call, padding on, released right after (also on failure).
    static std::vector<std::uint8_t> BlowfishEncrypt(std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> data);
    static std::vector<std::uint8_t> BlowfishDecrypt(std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> data);
    static void XorCredential(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept;

private:
    void ThrowIfNotConfigured() const;

    bool _configured = false;
    std::vector<std::uint8_t> _blowfishKey;
    std::int32_t _xorKey1 = 0;
    std::int32_t _xorKey2 = 0;
};

}  // namespace launcher::infrastructure::persistence
