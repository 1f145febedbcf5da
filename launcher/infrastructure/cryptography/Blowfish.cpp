/*
 * Owns a native Blowfish context and a private copy of its key, and turns native status codes into
 * exceptions. The constructor makes the context, Encrypt and Decrypt use it, and Dispose ends its
 * life, at the latest from the destructor. Padding starts off in this class, so a caller who wants
 * it must switch it on before the first operation.
 */
#include "launcher/infrastructure/cryptography/Blowfish.h"

#include <limits>

#include "launcher/core/Errors.h"
#include "launcher/core/SecureWipe.h"
#include "launcher/infrastructure/cryptography/BlowfishNative.h"

namespace launcher::infrastructure::cryptography {

namespace {

constexpr std::size_t MaxKeyLength = 72;
constexpr std::size_t BlockSize = 8;

}  // namespace

// The length checks come before the copy, so a rejected key leaves nothing to wipe.
Blowfish::Blowfish(std::span<const std::uint8_t> key) {
    if (key.empty()) throw core::ArgumentError("key", "Key cannot be null or empty");
    if (key.size() > MaxKeyLength) throw core::ArgumentError("key", "Key too long (max 72 bytes)");

    _key.assign(key.begin(), key.end());
    _handle = BlowfishNative::Init(_key.data(), static_cast<std::int32_t>(_key.size()));
    if (_handle == nullptr) {
        // The destructor does not run for a failed constructor.
        core::SecureWipe(_key);
        throw core::InvalidOperationError("Failed to initialize Blowfish");
    }
}

Blowfish::~Blowfish() { Dispose(); }

void Blowfish::SetPaddingEnabled(bool value) {
    // Checked first, because after disposal the handle is null and must not reach the native side.
    ThrowIfDisposed();
    _paddingEnabled = value;
    BlowfishNative::SetPadding(_handle, value);
}

std::vector<std::uint8_t> Blowfish::Encrypt(std::span<const std::uint8_t> clearText) {
    ThrowIfDisposed();
    if (clearText.empty()) return {};
    // The native lengths are 32-bit; room for one block of padding must fit too.
    if (clearText.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - BlockSize)
        throw core::InvalidOperationError("Encryption failed");

    const auto inLength = static_cast<std::int32_t>(clearText.size());
    // Padding adds between 1 and 8 bytes, so 8 spare bytes are enough: 13 bytes of input get a
    // buffer of 21, and with padding on the result is 16.
    const std::int32_t capacity = inLength + static_cast<std::int32_t>(BlockSize);
    std::vector<std::uint8_t> output(static_cast<std::size_t>(capacity));
    const std::int32_t result =
        BlowfishNative::Encrypt(_handle, clearText.data(), inLength, output.data(), capacity);
    if (result < 0) throw core::InvalidOperationError("Encryption failed");
    // The native call returns the bytes written, so the buffer is cut from its capacity to that
    // length.
    output.resize(static_cast<std::size_t>(result));
    return output;
}

std::vector<std::uint8_t> Blowfish::Decrypt(std::span<const std::uint8_t> cipherText) {
    ThrowIfDisposed();
    if (cipherText.empty()) return {};
    if (cipherText.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw core::InvalidOperationError("Decryption failed");

    const auto inLength = static_cast<std::int32_t>(cipherText.size());
    // The plain text is no longer than the cipher text, so a buffer of the input's size is enough.
    std::vector<std::uint8_t> output(cipherText.size());
    const std::int32_t result =
        BlowfishNative::Decrypt(_handle, cipherText.data(), inLength, output.data(), inLength);
    if (result < 0) throw core::InvalidOperationError("Decryption failed");
    // Drops what follows the plain text: 16 bytes in with 3 bytes of padding leave 13.
    output.resize(static_cast<std::size_t>(result));
    return output;
}

void Blowfish::Dispose() noexcept {
    // Makes a second call harmless, such as an explicit Dispose followed by the destructor.
    if (_disposed) return;
    if (_handle != nullptr) {
        BlowfishNative::Free(_handle);
        _handle = nullptr;
    }
    core::SecureWipe(_key);
    _disposed = true;
}

void Blowfish::ThrowIfDisposed() const {
    if (_disposed) throw core::ObjectDisposedError("Blowfish");
}

}  // namespace launcher::infrastructure::cryptography
