#pragma once
// Bindings to the native LZMA-alone entry points. Codes pass through unchanged; error
// texts are copied on the calling thread, which must be the thread of the failed call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace launcher::infrastructure::compression {

// Bytes done so far and the total the codec works towards. May run on a thread the native
// library started; an empty callback means no progress is reported. Each call hands its own
// callback to the codec as the progress context, so overlapping calls never mix their reports;
// none is called after its call returns.
using LzmaProgressCallback = std::function<void(std::size_t bytesProcessed, std::size_t totalBytes)>;

class LzmaNative {
public:
    LzmaNative() = delete;

    static std::string lzma_get_last_error();
    // uncompressedSize is cleared before the call.
    static std::int32_t lzma_get_uncompressed_size(const std::uint8_t* src, std::size_t srcLen,
                                                   std::size_t& uncompressedSize);
    static std::int32_t lzma_compress_file(const std::string& sourcePath, const std::string& destPath,
                                           std::size_t sourceSize, std::int32_t level,
                                           const LzmaProgressCallback& progressCallback);
    static std::int32_t lzma_decompress_file(const std::string& sourcePath, const std::string& destPath,
                                             const LzmaProgressCallback& progressCallback);

private:
    [[maybe_unused]] static constexpr const char* LibraryName = "lzma";
};

}  // namespace launcher::infrastructure::compression
