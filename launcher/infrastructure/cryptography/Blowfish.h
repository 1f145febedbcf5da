#pragma once
// Blowfish in ECB mode over the native cipher, with optional padding of the last block
// (pad = 8 - n % 8 bytes of that value). One object per operation; not synchronised.
#include <cstdint>
#include <span>
#include <vector>

// The native context (blowfish.h); only the implementation needs its functions.
struct blowfish_ctx;

namespace launcher::infrastructure::cryptography {

class Blowfish {
public:
    // Raises ArgumentError ("key") for an empty key or one longer than 72 bytes, and
    // InvalidOperationError when the native context cannot be made.
    explicit Blowfish(std::span<const std::uint8_t> key);
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Readable after disposal; setting raises ObjectDisposedError once disposed.
    bool PaddingEnabled() const noexcept { return _paddingEnabled; }
    void SetPaddingEnabled(bool value);

    // An empty input gives an empty result without reaching the cipher.
    std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> clearText);
    std::vector<std::uint8_t> Decrypt(std::span<const std::uint8_t> cipherText);

    // Frees the context and wipes the key copy; later calls do nothing.
    void Dispose() noexcept;

private:
    void ThrowIfDisposed() const;

    std::vector<std::uint8_t> _key;
    blowfish_ctx* _handle = nullptr;
    bool _disposed = false;
    bool _paddingEnabled = false;
};

}  // namespace launcher::infrastructure::cryptography
