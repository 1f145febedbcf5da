#include "launcher/infrastructure/persistence/AccountCredentials.h"

#include <string.h>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"
#include "launcher/infrastructure/cryptography/Blowfish.h"

namespace launcher::infrastructure::persistence {

namespace {

constexpr std::size_t MaxBlowfishKeyBytes = 72;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ToText(const std::vector<std::uint8_t>& bytes) {
    return core::Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Wipe(std::vector<std::uint8_t>& bytes) noexcept {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

}  // namespace

AccountCredentials::AccountCredentials(std::optional<std::string> blowfishKey, std::optional<std::int32_t> xorKey1,
                                       std::optional<std::int32_t> xorKey2) {
    if (blowfishKey && !blowfishKey->empty() && blowfishKey->size() <= MaxBlowfishKeyBytes && xorKey1 && xorKey2) {
        _blowfishKey.assign(blowfishKey->begin(), blowfishKey->end());
        _xorKey1 = *xorKey1;
        _xorKey2 = *xorKey2;
        _configured = true;
    }
    if (blowfishKey) explicit_bzero(blowfishKey->data(), blowfishKey->size());
}

AccountCredentials AccountCredentials::FromProjectConfig() {
    using application::configuration::ProjectConfig;
    return AccountCredentials(ProjectConfig::BlowfishKey(), ProjectConfig::AccountCredentialsXorKey1(),
                              ProjectConfig::AccountCredentialsXorKey2());
}

AccountCredentials::~AccountCredentials() { Wipe(_blowfishKey); }

void AccountCredentials::ThrowIfNotConfigured() const {
    if (!_configured) throw core::InvalidOperationError(std::string(NotConfiguredMessage));
}

const std::vector<std::uint8_t>& AccountCredentials::BlowfishKey() const {
    ThrowIfNotConfigured();
    return _blowfishKey;
}

std::int32_t AccountCredentials::XorKey1() const {
    ThrowIfNotConfigured();
    return _xorKey1;
}

std::int32_t AccountCredentials::XorKey2() const {
    ThrowIfNotConfigured();
    return _xorKey2;
}

void AccountCredentials::XorCredential(std::span<std::uint8_t> data, std::int32_t key1, std::int32_t key2) noexcept {
    const auto k1 = static_cast<std::uint8_t>(key1 & 0xFF);
    const auto k2 = static_cast<std::uint8_t>(key2 & 0xFF);
    for (auto& b : data) b = static_cast<std::uint8_t>((b ^ k1) ^ k2);
}

void AccountCredentials::XorCredential(std::span<std::uint8_t> data) const {
    ThrowIfNotConfigured();
    XorCredential(data, _xorKey1, _xorKey2);
}

std::vector<std::uint8_t> AccountCredentials::BlowfishEncrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    cryptography::Blowfish cipher(key);
    cipher.SetPaddingEnabled(true);
    return cipher.Encrypt(data);
}

std::vector<std::uint8_t> AccountCredentials::BlowfishDecrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    cryptography::Blowfish cipher(key);
    cipher.SetPaddingEnabled(true);
    return cipher.Decrypt(data);
}

std::vector<std::uint8_t> AccountCredentials::EncryptName(std::string_view name) const {
    ThrowIfNotConfigured();
    auto form = BlowfishEncrypt(_blowfishKey, AsBytes(name));
    XorCredential(form);
    return form;
}

std::string AccountCredentials::DecryptName(std::span<const std::uint8_t> nameForm) const {
    ThrowIfNotConfigured();
    std::vector<std::uint8_t> bytes(nameForm.begin(), nameForm.end());
    XorCredential(bytes);
    return ToText(BlowfishDecrypt(_blowfishKey, bytes));
}

std::vector<std::uint8_t> AccountCredentials::EncryptPassword(std::string_view password) const {
    ThrowIfNotConfigured();
    std::vector<std::uint8_t> bytes(password.begin(), password.end());
    XorCredential(bytes);
    auto form = BlowfishEncrypt(_blowfishKey, bytes);
    Wipe(bytes);
    return form;
}

std::string AccountCredentials::DecryptPassword(std::span<const std::uint8_t> passwordForm) const {
    ThrowIfNotConfigured();
    auto bytes = BlowfishDecrypt(_blowfishKey, passwordForm);
    XorCredential(bytes);
    std::string text = ToText(bytes);
    Wipe(bytes);
    return text;
}

}  // namespace launcher::infrastructure::persistence
