#pragma once
// A fresh Ed25519 key pair for a test, made with OpenSSL (never a committed key).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace launcher::tests {

class Ed25519TestKey {
public:
    Ed25519TestKey();
    ~Ed25519TestKey();
    Ed25519TestKey(const Ed25519TestKey&) = delete;
    Ed25519TestKey& operator=(const Ed25519TestKey&) = delete;

    std::array<std::uint8_t, 32> PublicKey() const;
    // The 64-byte signature, as `openssl pkeyutl -sign -rawin` makes it.
    std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> message) const;

private:
    void* _key = nullptr;  // EVP_PKEY
};

}  // namespace launcher::tests
