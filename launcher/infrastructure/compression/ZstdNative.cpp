/*
 * Forwards each call to the native function of the same name, converting paths on the way in and
 * error text on the way out. Status codes pass through unchanged, so callers must check them.
 */
#include "launcher/infrastructure/compression/ZstdNative.h"

#include "launcher/infrastructure/compression/NativeText.h"
#include "launcher_native.h"

namespace launcher::infrastructure::compression {

std::int32_t ZstdNative::zstd_decompress_file(const std::string& srcFile, const std::string& dstFile) {
    // The leading :: is needed: without it the name would find this member and call itself.
    return ::zstd_decompress_file(NativeText::Path(srcFile), NativeText::Path(dstFile));
}

std::int32_t ZstdNative::zstd_compress_file(const std::string& srcFile, const std::string& dstFile,
                                            std::int32_t compressionLevel) {
    return ::zstd_compress_file(NativeText::Path(srcFile), NativeText::Path(dstFile), compressionLevel);
}

// Copied at once, since a later native failure, hashing included, can replace the text.
std::string ZstdNative::zstd_get_last_error() { return NativeText::Copy(::zstd_get_last_error()); }

std::int32_t ZstdNative::xxhash32_file(const std::string& filePath, std::uint32_t& outHash) {
    outHash = 0;
    return ::xxhash32_file(NativeText::Path(filePath), &outHash);
}

std::uint32_t ZstdNative::xxhash32_buffer(const void* data, std::size_t length) {
    return ::xxhash32_buffer(data, length);
}

}  // namespace launcher::infrastructure::compression
