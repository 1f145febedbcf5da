#pragma once
// Bindings to the native Blowfish functions. They are internal to the native library
// (not exported), so only this layer reaches them. Byte spans are handed over by address,
// without copies.
#include <cstdint>

#include "blowfish.h"

namespace launcher::infrastructure::cryptography {

class BlowfishNative {
public:
    BlowfishNative() = delete;

    // Kept to name the module in diagnostics; nothing is loaded at run time.
    static constexpr const char* DllName = "blowfish";

    static blowfish_ctx* Init(const std::uint8_t* key, std::int32_t keyLength) noexcept {
        return blowfish_init(key, keyLength);
    }
    static void SetPadding(blowfish_ctx* handle, bool enabled) noexcept {
        blowfish_set_padding(handle, enabled ? 1 : 0);
    }
    static std::int32_t Encrypt(blowfish_ctx* handle, const std::uint8_t* inBuffer,
                                std::int32_t inLength, std::uint8_t* outBuffer,
                                std::int32_t outBufferSize) noexcept {
        return blowfish_encrypt(handle, inBuffer, inLength, outBuffer, outBufferSize);
    }
    static std::int32_t Decrypt(blowfish_ctx* handle, const std::uint8_t* inBuffer,
                                std::int32_t inLength, std::uint8_t* outBuffer,
                                std::int32_t outBufferSize) noexcept {
        return blowfish_decrypt(handle, inBuffer, inLength, outBuffer, outBufferSize);
    }
    static void Free(blowfish_ctx* handle) noexcept { blowfish_free(handle); }
};

}  // namespace launcher::infrastructure::cryptography
