/*
 * Parses the front of a diff into a diff_header without touching the parts behind it. One read
 * fetches as many bytes as the longest header could take, and a cursor then moves over the magic,
 * the type text and the sizes, bounded by what was read. The caller's header is assigned only
 * after the last field, so a failure leaves it unchanged.
 */
#include "hdiff/diff_header.h"

#include <algorithm>
#include <cstring>

#include "hdiff/pack_uint.h"

namespace launcher::native::hdiff {

namespace {

bool read_header(stream_input& diff, diff_header& header) {
    constexpr size_t kMaxHeader = kDiffMagicLength + kMaxCompressTypeWindow + 11 * kMaxPackedUIntBytes;
    uint8_t bytes[kMaxHeader];
    // A diff shorter than the longest header is read whole; the parse below then stops at its end.
    const size_t available = static_cast<size_t>(std::min<uint64_t>(diff.size(), kMaxHeader));
    if (available < kDiffMagicLength || diff.read(0, bytes, available) != static_cast<int64_t>(available))
        return false;
    if (std::memcmp(bytes, kDiffMagic, kDiffMagicLength) != 0) return false;

    const uint8_t* p = bytes + kDiffMagicLength;
    const uint8_t* const end = bytes + available;
    const uint8_t* typeEnd = std::min(end, p + kMaxCompressTypeWindow);
    const uint8_t* zero = std::find(p, typeEnd, uint8_t{0});
    if (zero == typeEnd) return false;
    diff_header h;
    h.compressType.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(zero - p));
    p = zero + 1;

    // The order is that of the file and must match what write_compressed_diff emits.
    uint64_t* const fields[] = {&h.newSize,   &h.oldSize,    &h.coverCount, &h.coverSize,
                                &h.coverZSize, &h.ctrlSize,  &h.ctrlZSize,  &h.codeSize,
                                &h.codeZSize, &h.newDataSize, &h.newDataZSize};
    for (uint64_t* field : fields) {
        const size_t used = unpack_uint(p, end, *field);
        if (used == 0) return false;
        p += used;
    }
    h.headerEnd = static_cast<uint64_t>(p - bytes);
    header = std::move(h);
    return true;
}

}  // namespace

bool read_diff_header(stream_input& diff, diff_header& header) {
    try {
        return read_header(diff, header);
    } catch (...) {
        return false;  // no memory for the type text
    }
}

}  // namespace launcher::native::hdiff
