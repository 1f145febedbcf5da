// Builds an "HDIFF13&" compressed diff of new against old in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hdiff/cover_search.h"
#include "hdiff/hpatch_plugin.h"

namespace launcher::native::hdiff {

// The four parts of a diff before compression, with the header's sizes.
struct diff_parts {
    uint64_t newSize = 0;
    uint64_t oldSize = 0;
    uint64_t coverCount = 0;
    std::vector<uint8_t> covers, ctrl, code, newData;
};

// Lays out the covers, the corrections under them and the bytes between them.
diff_parts make_diff_parts(const std::vector<cover>& covers, const uint8_t* newData, size_t newSize,
                           const uint8_t* oldData, size_t oldSize);

// Appends the diff of the parts, which it uses up. Parts that the plugin cannot make strictly
// smaller are stored raw; a null plugin stores every part raw with an empty type.
void write_compressed_diff(diff_parts&& parts, std::vector<uint8_t>& diff, const hpatch_compress_plugin* plugin);

// All steps at once: appends the diff to `diff`. Either side may be empty; old must be under
// 4 GiB. The covers are searched on up to `threads` threads (0: one per hardware thread), and
// the diff is the same whatever their number. Throws std::bad_alloc when memory runs out.
void create_compressed_diff(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                            size_t oldSize, std::vector<uint8_t>& diff,
                            const hpatch_compress_plugin* plugin, unsigned threads = 0);

}  // namespace launcher::native::hdiff
