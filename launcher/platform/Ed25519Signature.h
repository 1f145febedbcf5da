#pragma once
// Detached Ed25519 signatures (RFC 8032, pure form), checked with OpenSSL. A package a
// publisher signs with `openssl pkeyutl -sign -rawin` carries the 64 raw signature bytes.
#include <array>
#include <cstdint>
#include <span>

namespace launcher::platform {

class Ed25519Signature {
public:
    Ed25519Signature() = delete;

    static constexpr std::size_t PublicKeySize = 32;
    static constexpr std::size_t SignatureSize = 64;

    // True only when signature is a valid signature of message under publicKey; a signature
    // of another length, a malformed key or any library failure is false.
    static bool Verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature) noexcept;
};

}  // namespace launcher::platform
