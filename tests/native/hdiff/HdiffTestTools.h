/*
 * Supplies the diff and patch tests with input: a stream over bytes in memory, diffs put together
 * by hand, and pairs of old and new data whose differences are known. AddCover and AddRun append
 * packed entries to the parts of a RawDiff, and Build then puts the header in front of them.
 * Edited and RelocatedTable derive new data from old through fixed rules and seeds. Patch runs a
 * diff stored in a file through the public entry point.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hdiff/pack_uint.h"
#include "launcher_native.h"
#include "support/TempDir.h"
#include "hdiff/diff_header.h"
#include "hdiff/hpatch_file_input.h"
#include "hdiff/stream_input.h"

namespace launcher::tests::hdiff {

using Bytes = std::vector<unsigned char>;

inline std::filesystem::path FixtureDir() { return TestDataDir() / "hdiff"; }

inline int Patch(const std::filesystem::path& oldFile, const std::filesystem::path& diff,
                 const std::filesystem::path& newFile) {
    return hpatch_by_file(oldFile.c_str(), diff.c_str(), newFile.c_str());
}

// Bytes in memory as the patcher's input stream; counts the reads.
class MemoryInput : public launcher::native::hdiff::stream_input {
public:
    // Keeps a reference and no copy, so the vector must outlive the stream and a temporary must
    // not be passed.
    explicit MemoryInput(const Bytes& bytes) : _bytes(bytes) {}
    uint64_t size() const override { return _bytes.size(); }
    int64_t read(uint64_t pos, uint8_t* data, size_t n) override {
        // The first comparison keeps the subtraction from wrapping, and pos + n is never formed
        // because it could overflow. Reading 0 bytes exactly at the end is allowed. Refused reads
        // are not counted.
        if (pos > _bytes.size() || n > _bytes.size() - pos) return -1;
        std::memcpy(data, _bytes.data() + pos, n);
        ++reads;
        return static_cast<int64_t>(n);
    }
    int reads = 0;

private:
    const Bytes& _bytes;
};

// A diff assembled from raw parts, with minimal varints.
struct RawDiff {
    std::string type;
    uint64_t newSize = 0, oldSize = 0, coverCount = 0;
    Bytes covers, ctrl, code, newData;
    // Overrides of the size fields (index 0-7: cover, coverZ, ctrl, ctrlZ, code, codeZ, data, dataZ).
    std::vector<std::pair<int, uint64_t>> sizeOverrides;

    // The order of the appends is the file layout: type with closing zero, new size before old
    // size, cover count, eight part sizes, then the parts themselves.
    Bytes Build() const {
        std::vector<uint8_t> out;
        out.reserve(512 + covers.size() + ctrl.size() + code.size() + newData.size());
        for (char ch : std::string("HDIFF13&") + type) out.push_back(static_cast<uint8_t>(ch));
        out.push_back(0);
        namespace h = launcher::native::hdiff;
        h::pack_uint(out, newSize);
        h::pack_uint(out, oldSize);
        h::pack_uint(out, coverCount);
        // Every packed size is 0, which marks the parts as stored uncompressed.
        uint64_t sizes[8] = {covers.size(), 0, ctrl.size(), 0, code.size(), 0, newData.size(), 0};
        // Changes only the numbers in the header and not the parts, so a test can build a diff
        // whose sizes disagree with its contents. The index must be 0 to 7; for a repeated index
        // the last value wins.
        for (auto [i, v] : sizeOverrides) sizes[i] = v;
        for (uint64_t v : sizes) h::pack_uint(out, v);
        for (const Bytes* part : {&covers, &ctrl, &code, &newData}) out.insert(out.end(), part->begin(), part->end());
        return out;
    }
};

// Random data with overwrites, insertions and deletions at scattered places.
inline Bytes Edited(const Bytes& old, uint32_t seed) {
    Bytes out = old;
    uint32_t x = seed;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    // Twelve rounds make four of each kind, so the result is 4 * 100 - 4 * 50 = 200 bytes longer
    // than old.
    for (int i = 0; i < 12; ++i) {
        // Old must be longer than 200 bytes. The margin keeps the 50 erased bytes inside the data.
        const size_t at = next() % (out.size() - 200);
        switch (i % 3) {
        case 0: out[at] ^= 0x5A; break;
        case 1: {
            const Bytes extra = RandomBytes(100, next());
            out.insert(out.begin() + static_cast<long>(at), extra.begin(), extra.end());
            break;
        }
        default: out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 50)); break;
        }
    }
    return out;
}

// Machine code as a rebuild changes it: records of a pointer and 8 bytes of code; new has an
// insertion in front and every pointer moved by it, so no exact match is longer than 14 bytes.
inline std::pair<Bytes, Bytes> RelocatedTable(size_t records) {
    Bytes old, updated = RandomBytes(3000, 21);
    const Bytes code = RandomBytes(records * 8, 22);
    for (size_t r = 0; r < records; ++r) {
        const uint64_t pointer = 0x400000 + r * 0x40;
        for (int shift : {0, 1}) {
            // Record 1 holds 0x400040 in old and 0x403040 in new. Stored lowest byte first, they
            // differ only in the second byte.
            const uint64_t p = pointer + (shift != 0 ? 0x3000 : 0);
            Bytes& out = shift != 0 ? updated : old;
            for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(p >> (8 * b)));
            out.insert(out.end(), code.begin() + static_cast<long>(r * 8), code.begin() + static_cast<long>(r * 8 + 8));
        }
    }
    return {old, updated};
}

// `oldDelta` is a plain distance; its direction goes into a single tag bit, set for a step
// backwards in old.
inline void AddCover(Bytes& part, uint64_t oldDelta, bool back, uint64_t gap, uint64_t length) {
    std::vector<uint8_t> v;
    launcher::native::hdiff::pack_uint_with_tag(v, oldDelta, back ? 1 : 0, 1);
    launcher::native::hdiff::pack_uint(v, gap);
    launcher::native::hdiff::pack_uint(v, length);
    part.insert(part.end(), v.begin(), v.end());
}

// The tag takes two bits, so it must be 0 to 3.
inline void AddRun(Bytes& ctrl, unsigned tag, uint64_t v) {
    std::vector<uint8_t> b;
    launcher::native::hdiff::pack_uint_with_tag(b, v, tag, 2);
    ctrl.insert(ctrl.end(), b.begin(), b.end());
}

}  // namespace launcher::tests::hdiff
