#include "hdiff/suffix_index.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <divsufsort.h>
#include <divsufsort64.h>

#include "hdiff/common_length.h"
#include "hdiff/parallel_tasks.h"
#include "native_file.h"

namespace launcher::native::hdiff {
namespace {

// Two-byte prefix keys in suffix order: a suffix of one byte sorts before every longer suffix
// that starts with the same byte.
constexpr size_t kPrefixKeys = 256 * 257;

size_t prefix_key(const uint8_t* s, size_t length) {
    return size_t{s[0]} * 257 + (length >= 2 ? size_t{s[1]} + 1 : 0);
}

}  // namespace

suffix_index::suffix_index(const uint8_t* old, size_t oldSize) : _old(old), _oldSize(oldSize) {
    if (oldSize == 0) {
        build_filter();
        return;
    }
    if (oldSize > UINT32_MAX) throw std::length_error("Old data too large for the diff creator");
    // The full suffix array comes first; the positions kept are then moved to its front and the
    // rest of the block is given back, so the sampled array never needs a second block.
    const size_t entryBytes = oldSize <= static_cast<size_t>(INT32_MAX) ? sizeof(saidx_t) : sizeof(saidx64_t);
    heap_bytes block = allocate_bytes(oldSize * entryBytes);
    if (block == nullptr) throw std::bad_alloc();
    uint8_t* bytes = block.get();
    size_t kept = 0;
    if (entryBytes == sizeof(saidx_t)) {
        auto* sa = reinterpret_cast<saidx_t*>(bytes);
        if (divsufsort(old, sa, static_cast<saidx_t>(oldSize)) != 0)
            throw std::runtime_error("Suffix array construction failed");
        auto* out = reinterpret_cast<uint32_t*>(bytes);
        for (size_t i = 0; i < oldSize; ++i) {
            const auto pos = static_cast<uint32_t>(sa[i]);
            if (pos % kStep == 0) out[kept++] = pos;
        }
    } else {
        if (divsufsort64(old, reinterpret_cast<saidx64_t*>(bytes), static_cast<saidx64_t>(oldSize)) != 0)
            throw std::runtime_error("Suffix array construction failed");
        // Each 4-byte write lands at or before the 8-byte entry just read.
        for (size_t i = 0; i < oldSize; ++i) {
            saidx64_t entry;
            std::memcpy(&entry, bytes + i * sizeof entry, sizeof entry);
            const auto pos = static_cast<uint32_t>(entry);
            if (pos % kStep == 0) std::memcpy(bytes + (kept++) * sizeof pos, &pos, sizeof pos);
        }
    }
    if (void* shrunk = std::realloc(bytes, kept * sizeof(uint32_t))) {
        (void)block.release();
        block.reset(static_cast<uint8_t*>(shrunk));
    }
    _positions.reset(reinterpret_cast<uint32_t*>(block.release()));
    _count = kept;

    _prefixStart.assign(kPrefixKeys + 1, 0);
    for (size_t i = 0; i < _count; ++i) ++_prefixStart[prefix_key(old + _positions[i], oldSize - _positions[i]) + 1];
    for (size_t k = 1; k <= kPrefixKeys; ++k) _prefixStart[k] += _prefixStart[k - 1];
    build_filter();
}

void suffix_index::build_filter() {
    unsigned bits = 16;
    while (bits < 40 && (uint64_t{1} << bits) < 8 * static_cast<uint64_t>(_count)) ++bits;
    _filterShift = 64 - bits;
    const size_t words = (size_t{1} << bits) / 64;
    _filter.reset(new std::atomic<uint64_t>[words]());
    const size_t positions = _oldSize >= kFilterBytes ? (_oldSize - kFilterBytes) / kStep + 1 : 0;
    constexpr size_t kPerTask = size_t{1} << 20;
    run_parallel((positions + kPerTask - 1) / kPerTask, 0, [&](size_t task) {
        const size_t last = std::min(positions, (task + 1) * kPerTask);
        for (size_t i = task * kPerTask; i < last; ++i) {
            const uint64_t bit = filter_bit(_old + i * kStep);
            _filter[bit >> 6].fetch_or(uint64_t{1} << (bit & 63), std::memory_order_relaxed);
        }
    });
}

size_t suffix_index::lcp(size_t index, const uint8_t* s, size_t length, size_t skip) const {
    const size_t pos = _positions[index];
    const size_t limit = std::min(length, _oldSize - pos);
    if (skip >= limit) return limit;
    return skip + common_length(_old + pos + skip, s + skip, limit - skip);
}

size_t suffix_index::longest_match(const uint8_t* s, size_t length, uint64_t& oldPos) const {
    length = std::min(length, kMaxMatch);
    if (length < 2 || _count == 0) return 0;
    const size_t key = prefix_key(s, length);
    size_t st = _prefixStart[key];
    size_t en = _prefixStart[key + 1];
    if (st == en) return 0;
    // Binary search in the suffixes that share the first two bytes, carrying the common
    // prefix of both bounds so that no comparison starts over.
    --en;
    size_t lcpSt = lcp(st, s, length, 2);
    size_t lcpEn = en == st ? lcpSt : lcp(en, s, length, 2);
    while (en - st >= 2) {
        const size_t mid = st + (en - st) / 2;
        const size_t k = lcp(mid, s, length, std::min(lcpSt, lcpEn));
        const size_t pos = _positions[mid];
        if (k < length && (pos + k == _oldSize || _old[pos + k] < s[k])) {
            st = mid;
            lcpSt = k;
        } else {
            en = mid;
            lcpEn = k;
        }
    }
    size_t best = lcpSt >= lcpEn ? st : en;
    const size_t longest = std::max(lcpSt, lcpEn);
    if (longest == length) {
        // Every suffix from here to the last that matches all of s is as good; the last one
        // sorts highest, which in a run of equal bytes is the one with the most run after it.
        size_t end = _prefixStart[key + 1];
        while (end - best > 1) {
            const size_t mid = best + (end - best) / 2;
            if (lcp(mid, s, length, 2) == length)
                best = mid;
            else
                end = mid;
        }
    }
    oldPos = _positions[best];
    return longest;
}

}  // namespace launcher::native::hdiff
