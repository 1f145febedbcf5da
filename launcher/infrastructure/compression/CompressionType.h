#pragma once
// How an archive is packed. The numbers are the ones patch lists and the options file store.
#include <cstdint>

namespace launcher::infrastructure::compression {

enum class CompressionType : std::int32_t {
    Unknown = -1,
    ZstdArchive = 0,
    ZstdDiff = 1,
    Zstd = 2,
    Lzma = 10,
};

}  // namespace launcher::infrastructure::compression
