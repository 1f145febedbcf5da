/*
 * Checks a detached Ed25519 signature through OpenSSL's EVP interface, turning each failure on the
 * way into a plain false.
 */
#include "launcher/platform/Ed25519Signature.h"

#include <memory>
#include <openssl/evp.h>

namespace launcher::platform {

bool Ed25519Signature::Verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                              std::span<const std::uint8_t> signature) noexcept {
    if (publicKey.size() != PublicKeySize || signature.size() != SignatureSize) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) return false;
    // Ed25519 hashes internally: no digest is named, and the message goes in one piece.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative number for other
    // errors, so the result is compared with 1; a bare truth test would accept the negative ones.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace launcher::platform
