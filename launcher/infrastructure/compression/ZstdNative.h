#pragma once
// Bindings to the native Zstandard and xxHash32 entry points. The xxHash32 failures land in
// the Zstandard module's error text.
#include <cstddef>
#include <cstdint>
#include <string>

namespace launcher::infrastructure::compression {

class ZstdNative {
public:
    ZstdNative() = delete;

    static std::int32_t zstd_decompress_file(const std::string& srcFile, const std::string& dstFile);
    static std::int32_t zstd_compress_file(const std::string& srcFile, const std::string& dstFile,
                                           std::int32_t compressionLevel);
    static std::string zstd_get_last_error();
    // outHash is cleared before the call and holds the hash only on success.
    static std::int32_t xxhash32_file(const std::string& filePath, std::uint32_t& outHash);
    static std::uint32_t xxhash32_buffer(const void* data, std::size_t length);

private:
    [[maybe_unused]] static constexpr const char* LibraryName = "zstd";
};

}  // namespace launcher::infrastructure::compression
