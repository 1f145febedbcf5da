/* Blowfish (ECB) of the native library. Internal: not exported from the program image; the
 * host's cipher layer is its only caller. */
#ifndef LAUNCHER_NATIVE_BLOWFISH_H
#define LAUNCHER_NATIVE_BLOWFISH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct blowfish_ctx blowfish_ctx;
blowfish_ctx* blowfish_init(const uint8_t* key, int32_t keyLength);
void blowfish_set_padding(blowfish_ctx* handle, int32_t enabled);
int32_t blowfish_encrypt(blowfish_ctx* handle, const uint8_t* inBuffer, int32_t inLength,
                         uint8_t* outBuffer, int32_t outBufferSize);
int32_t blowfish_decrypt(blowfish_ctx* handle, const uint8_t* inBuffer, int32_t inLength,
                         uint8_t* outBuffer, int32_t outBufferSize);
void blowfish_free(blowfish_ctx* handle);

#ifdef __cplusplus
}
#endif

#endif
