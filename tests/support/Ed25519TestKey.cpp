/*
 * Makes an Ed25519 key pair in memory with OpenSSL and gives out its raw public key and
 * signatures. The object owns the key from construction to destruction, and a failing OpenSSL call
 * raises std::runtime_error.
 */
#include "support/Ed25519TestKey.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace launcher::tests {

Ed25519TestKey::Ed25519TestKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) throw std::runtime_error("Ed25519 key generation failed");
    _key = key;
}

Ed25519TestKey::~Ed25519TestKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(_key)); }

std::array<std::uint8_t, 32> Ed25519TestKey::PublicKey() const {
    std::array<std::uint8_t, 32> bytes{};
    size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(_key), bytes.data(), &length) != 1 || length != 32)
        throw std::runtime_error("cannot read the public key");
    return bytes;
}

std::vector<std::uint8_t> Ed25519TestKey::Sign(std::span<const std::uint8_t> message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::vector<std::uint8_t> signature(64);
    size_t length = signature.size();
    // Ed25519 does its own hashing, so the digest stays null and the whole message is signed in
    // one call. The chain stops at the first failure, and the context is freed before the throw
    // below.
    const bool ok = context != nullptr &&
                    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(_key)) == 1 &&
                    EVP_DigestSign(context, signature.data(), &length, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!ok || length != 64) throw std::runtime_error("signing failed");
    return signature;
}

}  // namespace launcher::tests
