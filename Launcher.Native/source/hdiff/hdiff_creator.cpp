/*
 * Builds a compressed diff in memory from old and new data. The cover search picks the stretches
 * of new to rebuild from old, make_diff_parts turns them into four byte streams, and
 * write_compressed_diff packs those and appends them behind a header. One of the ideas behind the
 * streams is D, a sequence as long as new that holds new minus old under a cover and zero
 * elsewhere; it is stored run-length coded as control entries and code bytes. Buffers are released
 * as soon as the next stage no longer needs them, to keep peak memory down.
 */
#include "hdiff/hdiff_creator.h"

#include <cstring>
#include <utility>

#include "hdiff/common_length.h"
#include "hdiff/cover_search.h"
#include "hdiff/diff_header.h"
#include "hdiff/pack_uint.h"
#include "hdiff/parallel_tasks.h"
#include "hdiff/suffix_index.h"

namespace launcher::native::hdiff {
namespace {

// Run-length coder of D into control entries and code bytes: runs of 00 or FF of 2 or more,
// of other values of 3 or more; shorter ones gather into literal groups, and a group of one
// byte is written as a run of 1.
class rle_writer {
public:
    rle_writer(std::vector<uint8_t>& ctrl, std::vector<uint8_t>& code) : _ctrl(ctrl), _code(code) {}

    // Equal neighbours merge across calls: 5 zeros for a gap followed by 3 for matching bytes
    // become one run of 8. Nothing is written until the value changes or finish is called.
    void add(uint8_t value, uint64_t count) {
        if (count == 0) return;
        if (_runCount != 0 && value == _runValue) {
            _runCount += count;
            return;
        }
        flush_run();
        _runValue = value;
        _runCount = count;
    }

    // The order matters: flushing the last run may add literals, which closing then writes.
    void finish() {
        flush_run();
        close_literals();
    }

private:
    void flush_run() {
        if (_runCount == 0) return;
        const uint64_t threshold = _runValue == 0x00 || _runValue == 0xFF ? 2 : 3;
        if (_runCount >= threshold) {
            // Pending literals come before this run in D, so their entry has to be written first.
            close_literals();
            emit_run(_runValue, _runCount);
        } else {
            for (uint64_t i = 0; i < _runCount; ++i) add_literal(_runValue);
        }
        _runCount = 0;
    }

    // The first literal is held back, because a group of one becomes a run, and a run of 00 or FF
    // puts no byte into the code part. The second literal pushes both out.
    void add_literal(uint8_t value) {
        if (_literals == 0) {
            _firstLiteral = value;
        } else {
            if (_literals == 1) _code.push_back(_firstLiteral);
            _code.push_back(value);
        }
        ++_literals;
    }

    void close_literals() {
        if (_literals == 1) {
            emit_run(_firstLiteral, 1);
        } else if (_literals > 1) {
            // A group of 5 stores 4 with tag 3; its five bytes are already in the code part.
            pack_uint_with_tag(_ctrl, _literals - 1, 3, 2);
        }
        _literals = 0;
    }

    // Tags 0 and 1 imply the value 00 or FF, while tag 2 takes it from the code part. A run is
    // never empty, so count - 1 is stored.
    void emit_run(uint8_t value, uint64_t count) {
        if (value == 0x00) {
            pack_uint_with_tag(_ctrl, count - 1, 0, 2, aligned_length(count - 1));
        } else if (value == 0xFF) {
            pack_uint_with_tag(_ctrl, count - 1, 1, 2);
        } else {
            pack_uint_with_tag(_ctrl, count - 1, 2, 2);
            _code.push_back(value);
        }
    }

    // Bytes for the entry of a run of zeros, padded (a valid encoding) so that the entry after
    // it takes the last byte of a group of four. Differences apart from each other then all
    // look alike to the compressor's position contexts, which shrinks a control part of many
    // short differences by a few percent.
    unsigned aligned_length(uint64_t value) const {
        // The first byte has 5 bits left beside the tag, each further one 7: 31 fits in one byte,
        // 32 needs two.
        unsigned minimal = 1;
        while (minimal < 10 && (value >> (5 + 7 * (minimal - 1))) != 0) ++minimal;
        // With 4 bytes written and a minimum of 1, n becomes 3 and the next entry starts at offset
        // 7. If no length up to 10 fits, the minimal one is used.
        for (unsigned n = minimal; n <= 10; ++n)
            if ((_ctrl.size() + n) % 4 == 3) return n;
        return minimal;
    }

    std::vector<uint8_t>& _ctrl;
    std::vector<uint8_t>& _code;
    uint8_t _runValue = 0;
    uint64_t _runCount = 0;
    uint8_t _firstLiteral = 0;
    uint64_t _literals = 0;
};

}  // namespace

// The covers must be in increasing newPos order and apart in new, since the unsigned distances
// below would otherwise wrap.
diff_parts make_diff_parts(const std::vector<cover>& covers, const uint8_t* newData, size_t newSize,
                           const uint8_t* oldData, size_t oldSize) {
    diff_parts parts;
    parts.newSize = newSize;
    parts.oldSize = oldSize;
    parts.coverCount = covers.size();
    rle_writer d(parts.ctrl, parts.code);
    uint64_t lastOldEnd = 0, lastNewEnd = 0;
    for (const cover& c : covers) {
        // Old positions may jump either way, so the tag bit carries the sign: after an old end of
        // 100, a cover at 60 is written as 40 with tag 1.
        if (c.oldPos >= lastOldEnd)
            pack_uint_with_tag(parts.covers, c.oldPos - lastOldEnd, 0, 1);
        else
            pack_uint_with_tag(parts.covers, lastOldEnd - c.oldPos, 1, 1);
        pack_uint(parts.covers, c.newPos - lastNewEnd);
        pack_uint(parts.covers, c.length);

        // Bytes outside covers are stored as they are, and D gets as many zeros to stay aligned
        // with new.
        parts.newData.insert(parts.newData.end(), newData + lastNewEnd, newData + c.newPos);
        d.add(0, c.newPos - lastNewEnd);
        const uint8_t* n = newData + c.newPos;
        const uint8_t* o = oldData + c.oldPos;
        for (size_t k = 0; k < c.length;) {
            const size_t equal = common_length(n + k, o + k, static_cast<size_t>(c.length - k));
            d.add(0, equal);
            k += equal;
            if (k < c.length) {
                // The difference wraps modulo 256: new 02 over old 05 gives FD, and adding 05
                // again gives 02.
                d.add(static_cast<uint8_t>(n[k] - o[k]), 1);
                ++k;
            }
        }
        lastOldEnd = c.oldPos + c.length;
        lastNewEnd = c.newPos + c.length;
    }
    parts.newData.insert(parts.newData.end(), newData + lastNewEnd, newData + newSize);
    d.add(0, newSize - lastNewEnd);
    d.finish();
    return parts;
}

namespace {

// The compressed form of a part when the plugin makes it strictly smaller; empty otherwise.
std::vector<uint8_t> compress_part(const std::vector<uint8_t>& part, const hpatch_compress_plugin* plugin) {
    std::vector<uint8_t> packed;
    if (plugin == nullptr || part.empty()) return packed;
    // Sized for the plugin's worst case, then cut to the real length below.
    packed.resize(static_cast<size_t>(plugin->max_compressed_size(part.size())));
    const size_t length = plugin->compress(packed.data(), packed.data() + packed.size(), part.data(),
                                           part.data() + part.size());
    if (length == 0 || length >= part.size()) {
        // Swapping with an empty vector gives the memory back, which clear would not.
        std::vector<uint8_t>().swap(packed);
    } else {
        packed.resize(length);
        packed.shrink_to_fit();
    }
    return packed;
}

}  // namespace

void write_compressed_diff(diff_parts&& parts, std::vector<uint8_t>& diff, const hpatch_compress_plugin* plugin) {
    std::vector<uint8_t>* raw[4] = {&parts.covers, &parts.ctrl, &parts.code, &parts.newData};
    // Taken before packing, as pack frees the raw part once a compressed form exists.
    const uint64_t sizes[4] = {raw[0]->size(), raw[1]->size(), raw[2]->size(), raw[3]->size()};
    std::vector<uint8_t> packed[4];
    auto pack = [&](size_t i) {
        packed[i] = compress_part(*raw[i], plugin);
        if (!packed[i].empty()) std::vector<uint8_t>().swap(*raw[i]);
    };
    // Each encoder is independent; large parts compress side by side.
    size_t large[4], largeCount = 0;
    // Parts under 1 MiB are packed right here. The others may run at once, each writing only its
    // own slot, so the plugin's compress must allow concurrent calls.
    for (size_t i = 0; i < 4; ++i) {
        if (raw[i]->size() >= (size_t{1} << 20))
            large[largeCount++] = i;
        else
            pack(i);
    }
    run_parallel(largeCount, 0, [&](size_t j) { pack(large[j]); });

    const char* type = plugin != nullptr ? plugin->compress_type() : "";
    diff.insert(diff.end(), kDiffMagic, kDiffMagic + kDiffMagicLength);
    diff.insert(diff.end(), type, type + std::strlen(type));
    diff.push_back(0);
    pack_uint(diff, parts.newSize);
    pack_uint(diff, parts.oldSize);
    pack_uint(diff, parts.coverCount);
    for (size_t i = 0; i < 4; ++i) {
        pack_uint(diff, sizes[i]);
        // A packed size of 0 tells the reader that the part is stored raw.
        pack_uint(diff, packed[i].size());
    }
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t>& part = packed[i].empty() ? *raw[i] : packed[i];
        diff.insert(diff.end(), part.begin(), part.end());
        std::vector<uint8_t>().swap(packed[i]);
        std::vector<uint8_t>().swap(*raw[i]);
    }
}

void create_compressed_diff(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                            size_t oldSize, std::vector<uint8_t>& diff,
                            const hpatch_compress_plugin* plugin, unsigned threads) {
    std::vector<cover> covers;
    {
        // The index is needed only for the search, and this scope frees it before the parts are
        // built.
        const suffix_index index(oldData, oldSize);
        covers = cover_search(index, newData, newSize, oldData, oldSize).run(threads);
    }
    diff_parts parts = make_diff_parts(covers, newData, newSize, oldData, oldSize);
    std::vector<cover>().swap(covers);
    write_compressed_diff(std::move(parts), diff, plugin);
}

}  // namespace launcher::native::hdiff
