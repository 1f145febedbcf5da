// Streaming patcher: old stream + diff stream into the new stream, inside one cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hdiff/diff_header.h"
#include "hdiff/hpatch_plugin.h"
#include "hdiff/stream_input.h"
#include "hdiff/stream_output.h"

namespace launcher::native::hdiff {

inline constexpr uint64_t kCacheExtra = 2097152;  // buffers for the parts and the output
inline constexpr uint64_t kCacheMax = 134217728;

// min(old size + 2 MiB, 128 MiB).
uint64_t patch_cache_size(uint64_t oldSize);

// Rebuilds the new data. The cache (at least 2 MiB) holds the part and output buffers; the rest
// keeps blocks of old, the whole of it when it fits. Every length, position and count of the
// diff is checked before use; false for any fault of the diff, of a decoder, a read or a write.
bool patch_with_cache(stream_input& oldData, stream_input& diff, const diff_header& header,
                      stream_output& newData, const hpatch_decompress_plugin& plugin,
                      uint8_t* cache, size_t cacheSize);

}  // namespace launcher::native::hdiff
