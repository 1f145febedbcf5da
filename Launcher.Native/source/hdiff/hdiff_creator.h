// Builds an "HDIFF13&" compressed diff of new against old in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hdiff/hpatch_plugin.h"

namespace launcher::native::hdiff {

// Appends the diff to `diff`. Either side may be empty. Parts that the plugin cannot make
// strictly smaller are stored raw; a null plugin stores every part raw with an empty type.
// Throws std::bad_alloc when memory runs out.
void create_compressed_diff(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                            size_t oldSize, std::vector<uint8_t>& diff,
                            const hpatch_compress_plugin* plugin);

}  // namespace launcher::native::hdiff
