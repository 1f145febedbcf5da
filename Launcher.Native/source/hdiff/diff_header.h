// The header of an "HDIFF13&" compressed diff: magic, compress type and eleven sizes.
#pragma once

#include <cstdint>
#include <string>

#include "hdiff/stream_input.h"

namespace launcher::native::hdiff {

inline constexpr char kDiffMagic[] = "HDIFF13&";
inline constexpr size_t kDiffMagicLength = 8;
// The compress type and its terminating 00 lie within the 260 bytes after the magic.
inline constexpr size_t kMaxCompressTypeWindow = 260;

struct diff_header {
    std::string compressType;
    uint64_t newSize = 0;
    uint64_t oldSize = 0;
    uint64_t coverCount = 0;
    uint64_t coverSize = 0;
    uint64_t coverZSize = 0;
    uint64_t ctrlSize = 0;
    uint64_t ctrlZSize = 0;
    uint64_t codeSize = 0;
    uint64_t codeZSize = 0;
    uint64_t newDataSize = 0;
    uint64_t newDataZSize = 0;
    // Offset of the first part (the cover part).
    uint64_t headerEnd = 0;

    int compressedCount() const {
        return (coverZSize != 0) + (ctrlZSize != 0) + (codeZSize != 0) + (newDataZSize != 0);
    }
};

// Reads the magic, the compress type and the eleven varints; the part bounds are checked
// only when patching starts.
bool read_diff_header(stream_input& diff, diff_header& header);

}  // namespace launcher::native::hdiff
