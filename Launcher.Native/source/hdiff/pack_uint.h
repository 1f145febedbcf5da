// The format's variable-length unsigned integers: 7-bit groups, most significant first, a
// "more" flag per byte and 0 to 2 tag bits at the top of the first byte. Padded (non-minimal)
// encodings are valid; a varint is at most 11 bytes long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace launcher::native::hdiff {

inline constexpr size_t kMaxPackedUIntBytes = 11;

// Decodes one varint from [p, end). Returns the bytes used, or 0 when it runs past the end,
// is longer than 11 bytes or does not fit in 64 bits.
inline size_t unpack_uint_with_tag(const uint8_t* p, const uint8_t* end, unsigned tagBits,
                                   uint64_t& value, unsigned& tag) {
    if (p >= end) return 0;
    const unsigned flag = 0x80u >> tagBits;
    uint8_t byte = p[0];
    tag = tagBits == 0 ? 0 : byte >> (8 - tagBits);
    uint64_t v = byte & (flag - 1);
    bool more = (byte & flag) != 0;
    size_t used = 1;
    while (more) {
        if (used >= kMaxPackedUIntBytes || p + used >= end) return 0;
        if ((v >> 57) != 0) return 0;
        byte = p[used++];
        v = (v << 7) | (byte & 0x7Fu);
        more = (byte & 0x80u) != 0;
    }
    value = v;
    return used;
}

inline size_t unpack_uint(const uint8_t* p, const uint8_t* end, uint64_t& value) {
    unsigned tag = 0;
    return unpack_uint_with_tag(p, end, 0, value, tag);
}

// Appends the encoding of value with tag in the top tagBits bits: the minimal one, or one
// padded with leading zero groups to minBytes bytes (at most 10).
inline void pack_uint_with_tag(std::vector<uint8_t>& out, uint64_t value, unsigned tag,
                               unsigned tagBits, unsigned minBytes = 1) {
    const unsigned topBits = 7 - tagBits;
    unsigned groups = 0;
    while (groups < 10 && (value >> (7 * groups)) >= (uint64_t{1} << topBits)) ++groups;
    if (minBytes > groups + 1) groups = std::min(minBytes, 10u) - 1;
    uint8_t first = static_cast<uint8_t>(value >> (7 * groups));
    if (tagBits != 0) first |= static_cast<uint8_t>(tag << (8 - tagBits));
    if (groups != 0) first |= static_cast<uint8_t>(0x80u >> tagBits);
    out.push_back(first);
    for (unsigned i = groups; i-- > 0;) {
        uint8_t byte = static_cast<uint8_t>((value >> (7 * i)) & 0x7Fu);
        if (i != 0) byte |= 0x80u;
        out.push_back(byte);
    }
}

inline void pack_uint(std::vector<uint8_t>& out, uint64_t value) {
    pack_uint_with_tag(out, value, 0, 0);
}

}  // namespace launcher::native::hdiff
