/* Flat C interface of the launcher's codec and cipher library.
 *
 * Paths are NUL-terminated UTF-8. Sizes are size_t. Results are 0 for success and small
 * negative codes per function (the LZMA functions also pass the LZMA SDK's positive codes
 * through). The text of a module's last failure is kept per thread and is borrowed: read
 * it on the failing thread right after the call, copy it, never free it. */
#ifndef LAUNCHER_NATIVE_H
#define LAUNCHER_NATIVE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define LAUNCHER_NATIVE_EXPORT __attribute__((visibility("default")))
#else
#define LAUNCHER_NATIVE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes processed so far and total bytes. May be called on a worker thread of the encoder. */
typedef void (*lzma_progress_callback)(size_t bytesProcessed, size_t totalBytes);

/* LZMA-alone */
LAUNCHER_NATIVE_EXPORT int32_t lzma_compress_file(const char* sourcePath, const char* destPath,
                                                  size_t sourceSize, int32_t level,
                                                  lzma_progress_callback progressCallback);
LAUNCHER_NATIVE_EXPORT int32_t lzma_decompress_file(const char* sourcePath, const char* destPath,
                                                    lzma_progress_callback progressCallback);
LAUNCHER_NATIVE_EXPORT int32_t lzma_get_uncompressed_size(const uint8_t* src, size_t srcLen,
                                                          size_t* uncompressedSize);
LAUNCHER_NATIVE_EXPORT const char* lzma_get_last_error(void);

/* Zstandard and xxHash32. Besides -1 to -6 the coders return -7 for a write error ("Write error")
 * and -8 for a read error ("Read error"); a frame cut short is -6. xxhash32_file returns -5 for a
 * read error ("Read error"). */
LAUNCHER_NATIVE_EXPORT int32_t zstd_compress_file(const char* srcFile, const char* dstFile,
                                                  int32_t compressionLevel);
LAUNCHER_NATIVE_EXPORT int32_t zstd_decompress_file(const char* srcFile, const char* dstFile);
LAUNCHER_NATIVE_EXPORT const char* zstd_get_last_error(void);
LAUNCHER_NATIVE_EXPORT int32_t xxhash32_file(const char* filePath, uint32_t* outHash);
LAUNCHER_NATIVE_EXPORT uint32_t xxhash32_buffer(const void* data, size_t length);

/* Delta patches ("HDIFF13&") */
LAUNCHER_NATIVE_EXPORT int32_t hpatch_by_file(const char* oldFilePath, const char* diffFilePath,
                                              const char* newFilePath);
LAUNCHER_NATIVE_EXPORT int32_t hpatch_is_diff_file(const char* diffFilePath);
LAUNCHER_NATIVE_EXPORT const char* hpatch_get_last_error(void);
LAUNCHER_NATIVE_EXPORT int32_t hdiff_create_diff(const char* oldFilePath, const char* newFilePath,
                                                 const char* diffFilePath);

#ifdef __cplusplus
}
#endif

#endif
