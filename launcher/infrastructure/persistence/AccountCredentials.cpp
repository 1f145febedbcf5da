/*
 * Holds the key set for stored account names and passwords and applies it through
 * CredentialScramble. The constructor either takes the full set or leaves the object unconfigured,
 * and the members that use the stored keys check this first and raise InvalidOperationError. The
 * static functions take their keys as arguments and work without a configured object. Text goes in
 * as raw bytes and comes back through Utf8::Sanitize.
 */
#include "launcher/infrastructure/persistence/AccountCredentials.h"

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/SecureWipe.h"
#include "launcher/core/Utf8.h"
#include "launcher/infrastructure/cryptography/CredentialScramble.h"

namespace launcher::infrastructure::persistence {

namespace {

// A longer key is refused, not shortened.
constexpr std::size_t MaxBlowfishKeyBytes = 72;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Decrypted bytes need not be valid UTF-8, for instance when the keys do not match the data, hence
// the pass through Sanitize.
std::string ToText(const std::vector<std::uint8_t>& bytes) {
    return core::Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

using cryptography::CredentialScramble;

}  // namespace

AccountCredentials::AccountCredentials(std::optional<std::string> blowfishKey, std::optional<std::int32_t> xorKey1,
                                       std::optional<std::int32_t> xorKey2) {
    // All or nothing: one missing part, or an empty or overlong Blowfish key, leaves the object
    // unconfigured without raising. An XOR key of 0 counts as present.
    if (blowfishKey && !blowfishKey->empty() && blowfishKey->size() <= MaxBlowfishKeyBytes && xorKey1 && xorKey2) {
        _blowfishKey.assign(blowfishKey->begin(), blowfishKey->end());
        _xorKey1 = *xorKey1;
        _xorKey2 = *xorKey2;
        _configured = true;
    }
    // Runs whether or not the key was accepted. The parameter is by value, so this wipes the
    // constructor's own string, not one the caller keeps.
    if (blowfishKey) core::SecureWipe(*blowfishKey);
}

AccountCredentials AccountCredentials::FromProjectConfig() {
    using application::configuration::ProjectConfig;
    return AccountCredentials(ProjectConfig::BlowfishKey(), ProjectConfig::AccountCredentialsXorKey1(),
                              ProjectConfig::AccountCredentialsXorKey2());
}

// The member vector is the copy that lives as long as the object, so it is wiped here.
AccountCredentials::~AccountCredentials() { core::SecureWipe(_blowfishKey); }

void AccountCredentials::ThrowIfNotConfigured() const {
    if (!_configured) throw core::InvalidOperationError(std::string(NotConfiguredMessage));
}

// Returns a reference to the member, valid only while this object lives.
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
    CredentialScramble::Xor(data, key1, key2);
}

// Changes data in place with the stored keys; the check runs before any byte is touched.
void AccountCredentials::XorCredential(std::span<std::uint8_t> data) const {
    ThrowIfNotConfigured();
    XorCredential(data, _xorKey1, _xorKey2);
}

std::vector<std::uint8_t> AccountCredentials::BlowfishEncrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) {
    return CredentialScramble::BlowfishEncrypt(key, data);
}

std::vector<std::uint8_t> AccountCredentials::BlowfishDecrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) {
    return CredentialScramble::BlowfishDecrypt(key, data);
}

std::vector<std::uint8_t> AccountCredentials::EncryptName(std::string_view name) const {
    ThrowIfNotConfigured();
    return CredentialScramble::EncryptName(_blowfishKey, _xorKey1, _xorKey2, AsBytes(name));
}

std::string AccountCredentials::DecryptName(std::span<const std::uint8_t> nameForm) const {
    ThrowIfNotConfigured();
    return ToText(CredentialScramble::DecryptName(_blowfishKey, _xorKey1, _xorKey2, nameForm));
}

std::vector<std::uint8_t> AccountCredentials::EncryptPassword(std::string_view password) const {
    ThrowIfNotConfigured();
    return CredentialScramble::EncryptPassword(_blowfishKey, _xorKey1, _xorKey2, AsBytes(password));
}

std::string AccountCredentials::DecryptPassword(std::span<const std::uint8_t> passwordForm) const {
    ThrowIfNotConfigured();
    auto bytes = CredentialScramble::DecryptPassword(_blowfishKey, _xorKey1, _xorKey2, passwordForm);
    // Wipes the plain bytes on leaving the scope, even if ToText throws. The returned string is
    // built before that and is then the caller's to wipe.
    core::ScopedWipe wipe(bytes);
    return ToText(bytes);
}

}  // namespace launcher::infrastructure::persistence
