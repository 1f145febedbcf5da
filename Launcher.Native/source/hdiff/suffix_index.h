// The old file's suffix array, sampled: the positions of old at multiples of kStep, sorted by
// the suffix that starts there, with a table of where each two-byte prefix begins.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "native_file.h"

namespace launcher::native::hdiff {

class suffix_index {
public:
    // Holding every second position halves the array. The cover search loses nothing by it: a
    // match that starts at an odd position of old is found one byte later and extended back.
    static constexpr unsigned kStep = 2;
    // Matches are measured up to this length; the cover search follows longer ones itself.
    static constexpr size_t kMaxMatch = 4096;
    // The length of the prefixes that may_match looks up.
    static constexpr size_t kFilterBytes = 8;

    // old must stay valid while the index is used. Throws std::bad_alloc, std::length_error
    // for 4 GiB of old or more, std::runtime_error when the suffix array cannot be built.
    suffix_index(const uint8_t* old, size_t oldSize);
    suffix_index(const suffix_index&) = delete;
    suffix_index& operator=(const suffix_index&) = delete;

    // The longest prefix of s[0, length) (at most kMaxMatch bytes) that starts at a held
    // position of old: its length, and that position in oldPos. 0 when no two bytes match.
    size_t longest_match(const uint8_t* s, size_t length, uint64_t& oldPos) const;

    // False when no held position starts with the kFilterBytes bytes at s (which must be
    // readable), so that longest_match(s) is shorter than that; true otherwise or by chance.
    // One memory access, where a search that finds nothing takes a few dozen.
    bool may_match(const uint8_t* s) const {
        const uint64_t bit = filter_bit(s);
        return (_filter[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
    }

private:
    uint64_t filter_bit(const uint8_t* s) const {
        uint64_t v;
        std::memcpy(&v, s, sizeof v);
        return (v * 0x9E3779B97F4A7C15ull) >> _filterShift;
    }
    void build_filter();
    size_t lcp(size_t index, const uint8_t* s, size_t length, size_t skip) const;

    const uint8_t* _old;
    size_t _oldSize;
    // On the C heap, so that the block of the full array shrinks to it in place.
    std::unique_ptr<uint32_t[], free_deleter> _positions;
    size_t _count = 0;
    std::vector<uint32_t> _prefixStart;  // per two-byte prefix key, and one past the last
    // A bit per hash of the first kFilterBytes bytes at each held position, about one in
    // eight set.
    std::unique_ptr<std::atomic<uint64_t>[]> _filter;
    unsigned _filterShift = 63;
};

}  // namespace launcher::native::hdiff
