#include "launcher/infrastructure/compression/LzmaNative.h"

#include "launcher/infrastructure/compression/NativeText.h"
#include "launcher_native.h"
#include "lzma_alone.h"

namespace launcher::infrastructure::compression {

namespace {

// The coders report through a function pointer with a context beside it, so each call's
// context is its own callback, also when the encoder reports from a thread of its own.
void Forward(const void* context, std::size_t bytesProcessed, std::size_t totalBytes) noexcept {
    try {
        (*static_cast<const LzmaProgressCallback*>(context))(bytesProcessed, totalBytes);
    } catch (...) {
        // Nothing may unwind through the codec's C frames; a sink that fails loses this report.
    }
}

native::lzma_alone::progress_sink SinkOf(const LzmaProgressCallback& callback) {
    if (!callback) return {};
    return {Forward, &callback};
}

}  // namespace

std::string LzmaNative::lzma_get_last_error() { return NativeText::Copy(::lzma_get_last_error()); }

std::int32_t LzmaNative::lzma_get_uncompressed_size(const std::uint8_t* src, std::size_t srcLen,
                                                    std::size_t& uncompressedSize) {
    uncompressedSize = 0;
    return ::lzma_get_uncompressed_size(src, srcLen, &uncompressedSize);
}

std::int32_t LzmaNative::lzma_compress_file(const std::string& sourcePath, const std::string& destPath,
                                            std::size_t sourceSize, std::int32_t level,
                                            const LzmaProgressCallback& progressCallback) {
    return native::lzma_alone::compress_file(NativeText::Path(sourcePath), NativeText::Path(destPath),
                                             sourceSize, level, SinkOf(progressCallback));
}

std::int32_t LzmaNative::lzma_decompress_file(const std::string& sourcePath, const std::string& destPath,
                                              const LzmaProgressCallback& progressCallback) {
    return native::lzma_alone::decompress_file(NativeText::Path(sourcePath), NativeText::Path(destPath),
                                               SinkOf(progressCallback));
}

}  // namespace launcher::infrastructure::compression
