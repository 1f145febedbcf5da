/*
 * Rebuilds new from old and a diff in one forward pass, within the cache the caller provides.
 * patch_with_cache checks the sizes in the header, opens a reader on each of the four parts and
 * walks the covers in the order of new: gaps are copied from the new data part, covers from old
 * with correction bytes added. The readers and the correction stream cannot go back, so each
 * position of new must pass through the correction stream once, gaps included, or later covers
 * would get the wrong corrections. Success requires that the parts are used up exactly.
 */
#include "hdiff/hpatch_patcher.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "hdiff/pack_uint.h"

namespace launcher::native::hdiff {
namespace {

// One part of the diff as a forward-only byte source of exactly `size` bytes: raw bytes of
// the diff, or the output of a part decoder.
class part_reader {
public:
    part_reader() = default;
    part_reader(const part_reader&) = delete;
    part_reader& operator=(const part_reader&) = delete;
    // Only a compressed part that opened has a decoder; raw parts leave it null.
    ~part_reader() {
        if (_decoder != nullptr) _plugin->close(_decoder);
    }

    // A zsize of 0 means the part is stored raw and is read from the diff at begin. Otherwise the
    // decoder gets the range [begin, begin + zsize) and the unpacked size. The buffer is borrowed
    // and must outlive the reader.
    bool open(stream_input& diff, uint64_t begin, uint64_t size, uint64_t zsize,
              const hpatch_decompress_plugin& plugin, uint8_t* buffer, size_t capacity) {
        _diff = &diff;
        _pos = begin;
        _unread = size;
        _buffer = buffer;
        _capacity = capacity;
        _cur = _end = buffer;
        if (zsize == 0) return true;
        _plugin = &plugin;
        _decoder = plugin.open(size, &diff, begin, begin + zsize);
        return _decoder != nullptr;
    }

    // Counts unpacked bytes, both buffered and still to be fetched. For a size of 300,000 and a
    // buffer of 131,072, after 1,000 bytes are read it is 168,928 + 130,072 = 299,000.
    uint64_t left() const { return _unread + static_cast<uint64_t>(_end - _cur); }

    bool read_byte(uint8_t& byte) {
        if (_cur == _end && !fill()) return false;
        byte = *_cur++;
        return true;
    }

    bool read(uint8_t* out, size_t n) {
        while (n != 0) {
            if (_cur == _end && !fill()) return false;
            const size_t k = std::min(n, static_cast<size_t>(_end - _cur));
            std::memcpy(out, _cur, k);
            _cur += k;
            out += k;
            n -= k;
        }
        return true;
    }

    // Skipped bytes are still fetched and decoded, because a decoder can only move forward.
    bool skip(uint64_t n) {
        while (n != 0) {
            if (_cur == _end && !fill()) return false;
            const size_t k = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(_end - _cur)));
            _cur += k;
            n -= k;
        }
        return true;
    }

    // Buffered bytes (at least one) without consuming them; null at the end or on failure.
    const uint8_t* peek(size_t& available) {
        if (_cur == _end && !fill()) return nullptr;
        available = static_cast<size_t>(_end - _cur);
        return _cur;
    }
    // n must not exceed what the last peek() reported; it is not checked here.
    void advance(size_t n) { _cur += n; }

    // Gathers one varint byte by byte, since it may straddle a refill. The tag takes the top bits
    // of the first byte and the "more follows" flag sits just below it: with tagBits 2 the flag is
    // 0x20, so 0x45 ends after one byte and 0xA5 goes on. Later bytes carry the flag in 0x80.
    bool read_varint(unsigned tagBits, uint64_t& value, unsigned& tag) {
        uint8_t window[kMaxPackedUIntBytes];
        size_t count = 0;
        for (;;) {
            // The count is tested before the byte is stored, so the window cannot overrun when
            // every byte claims that another follows.
            if (count == kMaxPackedUIntBytes || !read_byte(window[count])) return false;
            const uint8_t flag = count == 0 ? static_cast<uint8_t>(0x80u >> tagBits) : 0x80u;
            if ((window[count++] & flag) == 0) break;
        }
        return unpack_uint_with_tag(window, window + count, tagBits, value, tag) == count;
    }

private:
    // Called only when the buffer is used up, because it overwrites it from the start. The request
    // is capped by _unread, so a raw part never runs into the next one.
    bool fill() {
        if (_unread == 0) return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(_unread, _capacity));
        if (_decoder != nullptr) {
            // The decoder must deliver all n bytes; a shorter result is a failure, not an early
            // end.
            if (_plugin->decompress_part(_decoder, _buffer, _buffer + n) != n) return false;
        } else {
            if (_diff->read(_pos, _buffer, n) != static_cast<int64_t>(n)) return false;
            _pos += n;
        }
        _unread -= n;
        _cur = _buffer;
        _end = _buffer + n;
        return true;
    }

    stream_input* _diff = nullptr;
    const hpatch_decompress_plugin* _plugin = nullptr;
    void* _decoder = nullptr;
    uint64_t _pos = 0;
    uint64_t _unread = 0;
    uint8_t* _buffer = nullptr;
    size_t _capacity = 0;
    const uint8_t* _cur = nullptr;
    const uint8_t* _end = nullptr;
};

// The correction bytes D, one per position of new, run-length coded in the control part
// (tagged varints) with the bytes of the runs in the code part.
class rle_stream {
public:
    rle_stream(part_reader& ctrl, part_reader& code, uint64_t newSize)
        : _ctrl(ctrl), _code(code), _newSize(newSize) {}

    // Moves past positions of new that take no correction, without producing output.
    bool skip(uint64_t n) {
        while (n != 0) {
            if (_runLeft == 0 && !next_run()) return false;
            const uint64_t k = std::min(n, _runLeft);
            // A literal run holds one code byte per position, so the code part has to move along
            // with it. The other runs have already taken what they need in next_run().
            if (_type == kLiteral && !_code.skip(k)) return false;
            _runLeft -= k;
            n -= k;
        }
        return true;
    }

    // out[i] = old[i] + D[i] (mod 256); out may be old itself.
    bool apply(const uint8_t* old, uint8_t* out, size_t n) {
        while (n != 0) {
            if (_runLeft == 0 && !next_run()) return false;
            size_t k = static_cast<size_t>(std::min<uint64_t>(n, _runLeft));
            if (_type == kLiteral) {
                size_t available = 0;
                const uint8_t* d = _code.peek(available);
                if (d == nullptr) return false;
                // A literal run can be longer than what the code buffer holds now; the loop then
                // peeks again and goes on within the same run.
                k = std::min(k, available);
                for (size_t i = 0; i < k; ++i) out[i] = static_cast<uint8_t>(old[i] + d[i]);
                _code.advance(k);
            } else if (_byte == 0) {
                // In place the bytes are already right, and memcpy must not be given the same
                // range as source and target.
                if (out != old) std::memcpy(out, old, k);
            } else {
                const uint8_t b = _byte;
                for (size_t i = 0; i < k; ++i) out[i] = static_cast<uint8_t>(old[i] + b);
            }
            _runLeft -= k;
            old += k;
            out += k;
            n -= k;
        }
        return true;
    }

    // True only when the runs add up to newSize, the last run is used up and neither part has
    // bytes left over.
    bool finished() const {
        return _runLeft == 0 && _loaded == _newSize && _ctrl.left() == 0 && _code.left() == 0;
    }

private:
    // Tag of a run whose bytes stand one by one in the code part. Tags 0 and 1 repeat 0x00 and
    // 0xFF, and tag 2 repeats a single byte taken from code.
    static constexpr unsigned kLiteral = 3;

    bool next_run() {
        uint64_t v = 0;
        unsigned tag = 0;
        if (!_ctrl.read_varint(2, v, tag)) return false;
        // Lengths are stored less one, so a value of 5 with tag 1 means six positions of 0xFF.
        // UINT64_MAX is refused first because adding one would wrap to 0; the second test keeps
        // _loaded within _newSize, so that subtraction cannot wrap either.
        if (v == UINT64_MAX || v + 1 > _newSize - _loaded) return false;
        _loaded += v + 1;
        _runLeft = v + 1;
        _type = tag;
        switch (tag) {
        case 0: _byte = 0x00; break;
        case 1: _byte = 0xFF; break;
        case 2:
            if (!_code.read_byte(_byte)) return false;
            break;
        default: break;
        }
        return true;
    }

    part_reader& _ctrl;
    part_reader& _code;
    uint64_t _newSize;
    uint64_t _loaded = 0;  // sum of the runs read so far, never beyond newSize
    uint64_t _runLeft = 0;
    unsigned _type = 0;
    uint8_t _byte = 0;
};

// Blocks of old kept in the cache: all of old when it fits, otherwise the least recently used.
class old_cache {
public:
    static constexpr size_t kBlock = 65536;

    // When all of old fits, the area mirrors old byte for byte and blocks are loaded on first use.
    // Otherwise it is cut into slots of kBlock bytes: an area of 200,000 gives 3 slots and leaves
    // the rest unused. An area too small for one slot fails.
    bool init(stream_input& old, uint8_t* area, size_t areaSize) {
        _old = &old;
        _area = area;
        const uint64_t size = old.size();
        _blocks = (size + kBlock - 1) / kBlock;
        _direct = size <= areaSize;
        if (_direct) {
            _loaded.assign(static_cast<size_t>(_blocks), 0);
            return true;
        }
        const size_t slots = areaSize / kBlock;
        if (slots == 0) return false;
        // UINT64_MAX marks an empty slot; no block number can reach it, as block numbers are
        // positions divided by 65,536.
        _slotBlock.assign(slots, UINT64_MAX);
        _slotUse.assign(slots, 0);
        _slotOf.reserve(slots * 2);
        return true;
    }

    // Only looks: it neither loads the block nor counts as a use of it.
    bool cached(uint64_t pos) const {
        const uint64_t block = pos / kBlock;
        if (_direct) return block < _blocks && _loaded[static_cast<size_t>(block)] != 0;
        return _slotOf.find(block) != _slotOf.end();
    }

    // old[pos, pos + available) with available >= 1, up to the end of pos's block.
    const uint8_t* get(uint64_t pos, size_t& available) {
        const uint64_t size = _old->size();
        if (pos >= size) return nullptr;
        const uint64_t block = pos / kBlock;
        const uint64_t blockStart = block * kBlock;
        // The last block may be short: with an old of 70,000 bytes, block 1 has 4,464.
        const size_t blockLength = static_cast<size_t>(std::min<uint64_t>(kBlock, size - blockStart));
        uint8_t* data = nullptr;
        if (_direct) {
            data = _area + blockStart;
            if (!_loaded[static_cast<size_t>(block)]) {
                if (_old->read(blockStart, data, blockLength) != static_cast<int64_t>(blockLength)) return nullptr;
                _loaded[static_cast<size_t>(block)] = 1;
            }
        } else {
            size_t slot = 0;
            const auto found = _slotOf.find(block);
            if (found != _slotOf.end()) {
                slot = found->second;
            } else {
                // The slot with the lowest use number is replaced. Slots not used yet hold 0 while
                // the clock hands out numbers from 1, so they are filled before any block is
                // dropped.
                slot = static_cast<size_t>(std::min_element(_slotUse.begin(), _slotUse.end()) - _slotUse.begin());
                if (_slotBlock[slot] != UINT64_MAX) _slotOf.erase(_slotBlock[slot]);
                // The slot is marked empty before its bytes are overwritten, so a failed read
                // leaves no block number pointing at damaged data.
                _slotBlock[slot] = UINT64_MAX;
                if (_old->read(blockStart, _area + slot * kBlock, blockLength) != static_cast<int64_t>(blockLength))
                    return nullptr;
                _slotBlock[slot] = block;
                _slotOf.emplace(block, slot);
            }
            _slotUse[slot] = ++_clock;
            data = _area + slot * kBlock;
        }
        const size_t offset = static_cast<size_t>(pos - blockStart);
        // For position 70,000 in an old of 200,000 bytes, the offset is 4,464 and 61,072 bytes are
        // available.
        available = blockLength - offset;
        return data + offset;
    }

private:
    stream_input* _old = nullptr;
    uint8_t* _area = nullptr;
    uint64_t _blocks = 0;
    bool _direct = true;
    std::vector<uint8_t> _loaded;
    std::vector<uint64_t> _slotBlock;
    std::vector<uint64_t> _slotUse;
    std::unordered_map<uint64_t, size_t> _slotOf;
    uint64_t _clock = 0;
};

// Gathers new data in order so that the output gets large writes. A caller asks space() for room,
// fills some of it and then calls commit() with the number of bytes filled, which must not exceed
// the room offered.
class output_buffer {
public:
    output_buffer(stream_output& out, uint8_t* buffer, size_t capacity)
        : _out(out), _buffer(buffer), _capacity(capacity) {}

    uint8_t* space(size_t& available) {
        // Flushing a full buffer first means that a successful call offers at least one byte, so
        // the copy loops make progress.
        if (_length == _capacity && !flush()) return nullptr;
        available = _capacity - _length;
        return _buffer + _length;
    }
    void commit(size_t n) { _length += n; }

    bool flush() {
        if (_length == 0) return true;
        if (_out.write(_written, _buffer, _length) != static_cast<int64_t>(_length)) return false;
        _written += _length;
        _length = 0;
        return true;
    }
    // Includes bytes that are committed but not yet flushed.
    uint64_t total() const { return _written + _length; }

private:
    stream_output& _out;
    uint8_t* _buffer;
    size_t _capacity;
    size_t _length = 0;
    uint64_t _written = 0;
};

bool add_checked(uint64_t& sum, uint64_t value) {
    // Tests before adding, so the sum is left unchanged when it would overflow.
    if (value > UINT64_MAX - sum) return false;
    sum += value;
    return true;
}

// Limits that every valid diff meets, checked before any part is touched.
bool sizes_plausible(const diff_header& h) {
    // A position of new takes at most one byte from the new data part and at most one from the
    // code part.
    if (h.newDataSize > h.newSize || h.codeSize > h.newSize) return false;
    // A cover is three varints of at least one byte each, so a cover part of 10 bytes can hold 3
    // covers at most. The next test is the opposite limit, with each varint at its longest;
    // dividing instead of multiplying avoids overflow.
    if (h.coverCount > h.coverSize / 3) return false;
    if (h.coverSize / kMaxPackedUIntBytes / 3 > h.coverCount) return false;
    // Each run is one varint and spans at least one position, so there cannot be more runs than
    // bytes of new.
    if (h.newSize != 0 && h.ctrlSize / kMaxPackedUIntBytes > h.newSize) return false;
    if (h.newSize == 0 && h.ctrlSize != 0) return false;
    return true;
}

// Bytes the part takes up in the diff: its packed size, or its plain size when zsize is 0.
uint64_t stored(uint64_t size, uint64_t zsize) { return zsize != 0 ? zsize : size; }

bool copy_new_data(part_reader& newData, rle_stream& d, output_buffer& out, uint64_t n) {
    // Gap bytes are copied without correction, yet the correction stream has an entry for them, so
    // it must move on by n to stay in step with the next cover.
    if (n > newData.left() || !d.skip(n)) return false;
    while (n != 0) {
        size_t available = 0;
        uint8_t* dst = out.space(available);
        if (dst == nullptr) return false;
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, available));
        if (!newData.read(dst, k)) return false;
        out.commit(k);
        n -= k;
    }
    return true;
}

// Long stretches of a cover go straight from the old file into the output buffer, where D is
// added in place: a large file with small edits then costs about as much as copying it. The
// cache keeps old blocks for short covers, which would otherwise cost a read each.
constexpr uint64_t kDirectCopyMin = 4096;

bool copy_cover(stream_input& oldData, old_cache& old, rle_stream& d, output_buffer& out,
                uint64_t oldPos, uint64_t length) {
    while (length != 0) {
        // Decided anew on each round. With a length of 5,000 and 1,000 bytes free in the output
        // buffer, the first round reads 1,000 directly and the remaining 4,000, now below the
        // limit, go through the cache. Direct reads do not fill the cache.
        if (length >= kDirectCopyMin && !old.cached(oldPos)) {
            size_t outAvailable = 0;
            uint8_t* dst = out.space(outAvailable);
            if (dst == nullptr) return false;
            const size_t k = static_cast<size_t>(std::min<uint64_t>(length, outAvailable));
            if (oldData.read(oldPos, dst, k) != static_cast<int64_t>(k) || !d.apply(dst, dst, k)) return false;
            out.commit(k);
            oldPos += k;
            length -= k;
            continue;
        }
        size_t oldAvailable = 0;
        const uint8_t* src = old.get(oldPos, oldAvailable);
        if (src == nullptr) return false;
        size_t outAvailable = 0;
        uint8_t* dst = out.space(outAvailable);
        if (dst == nullptr) return false;
        // A round ends at whichever comes first: the end of the cover, of the old block or of the
        // output buffer.
        const size_t k = static_cast<size_t>(std::min<uint64_t>(length, std::min(oldAvailable, outAvailable)));
        if (!d.apply(src, dst, k)) return false;
        out.commit(k);
        oldPos += k;
        length -= k;
    }
    return true;
}

}  // namespace

uint64_t patch_cache_size(uint64_t oldSize) {
    // Compared by subtraction, so that oldSize + kCacheExtra is formed only when it cannot
    // overflow.
    return oldSize >= kCacheMax - kCacheExtra ? kCacheMax : oldSize + kCacheExtra;
}

bool patch_with_cache(stream_input& oldData, stream_input& diff, const diff_header& h,
                      stream_output& newData, const hpatch_decompress_plugin& plugin,
                      uint8_t* cache, size_t cacheSize) {
    try {
        // The buffers below take 2,097,152 bytes and old gets cacheSize - kCacheExtra after them,
        // so kCacheExtra must not fall below that sum, or old's area would run past the end of the
        // cache.
        if (cache == nullptr || cacheSize < kCacheExtra) return false;
        if (oldData.size() != h.oldSize || newData.size() != h.newSize) return false;
        // The plugin is asked only when some part is compressed; an entirely raw diff needs no
        // decoder.
        if (h.compressedCount() != 0 && !plugin.is_can_open(h)) return false;

        // The four parts follow the header and end exactly at the end of the diff.
        const uint64_t coverBegin = h.headerEnd;
        // Runs from part to part, using the sizes as stored. If the header ends at 100, the covers
        // are 50 raw bytes and the control part is 400 bytes packed into 120, then control begins
        // at 150 and code at 270.
        uint64_t end = coverBegin;
        if (!add_checked(end, stored(h.coverSize, h.coverZSize))) return false;
        const uint64_t ctrlBegin = end;
        if (!add_checked(end, stored(h.ctrlSize, h.ctrlZSize))) return false;
        const uint64_t codeBegin = end;
        if (!add_checked(end, stored(h.codeSize, h.codeZSize))) return false;
        const uint64_t newDataBegin = end;
        if (!add_checked(end, stored(h.newDataSize, h.newDataZSize))) return false;
        if (end != diff.size()) return false;
        if (!sizes_plausible(h)) return false;

        // 2 MiB of buffers: output 1 MiB, new data 512 KiB, code 256 KiB, control and covers
        // 128 KiB each. The rest of the cache keeps old.
        uint8_t* p = cache;
        uint8_t* const outBuf = p;      p += 1048576;
        uint8_t* const newDataBuf = p;  p += 524288;
        uint8_t* const codeBuf = p;     p += 262144;
        uint8_t* const ctrlBuf = p;     p += 131072;
        uint8_t* const coverBuf = p;    p += 131072;

        // Declared before the correction stream, which holds references to ctrl and code, so they
        // outlive it. Their destructors close the decoders on every return.
        part_reader covers, ctrl, code, gaps;
        if (!covers.open(diff, coverBegin, h.coverSize, h.coverZSize, plugin, coverBuf, 131072) ||
            !ctrl.open(diff, ctrlBegin, h.ctrlSize, h.ctrlZSize, plugin, ctrlBuf, 131072) ||
            !code.open(diff, codeBegin, h.codeSize, h.codeZSize, plugin, codeBuf, 262144) ||
            !gaps.open(diff, newDataBegin, h.newDataSize, h.newDataZSize, plugin, newDataBuf, 524288))
            return false;

        old_cache old;
        if (!old.init(oldData, p, cacheSize - kCacheExtra)) return false;
        rle_stream d(ctrl, code, h.newSize);
        output_buffer out(newData, outBuf, 1048576);

        // Cover positions are coded relative to the end of the cover before; the first one counts
        // from 0 on both sides.
        uint64_t lastOldEnd = 0;
        uint64_t lastNewEnd = 0;
        for (uint64_t i = 0; i < h.coverCount; ++i) {
            uint64_t oldDelta = 0, newGap = 0, length = 0;
            unsigned sign = 0, unused = 0;
            if (!covers.read_varint(1, oldDelta, sign) || !covers.read_varint(0, newGap, unused) ||
                !covers.read_varint(0, length, unused))
                return false;
            uint64_t oldPos = 0;
            // The sign gives the direction in old: from an end of 1,000, a delta of 200 leads to
            // 800 when it is set and to 1,200 when it is not. Covers may thus go back in old,
            // though never in new.
            if (sign != 0) {
                if (oldDelta > lastOldEnd) return false;
                oldPos = lastOldEnd - oldDelta;
            } else {
                // lastOldEnd never exceeds oldSize, because the length check below bounds each
                // cover, so this subtraction cannot wrap.
                if (oldDelta > h.oldSize - lastOldEnd) return false;
                oldPos = lastOldEnd + oldDelta;
            }
            if (length > h.oldSize - oldPos) return false;
            if (newGap > h.newSize - lastNewEnd) return false;
            const uint64_t newPos = lastNewEnd + newGap;
            if (length > h.newSize - newPos) return false;

            // The gap lies before its cover in new, and the output and the corrections both
            // advance in that order, so these two calls cannot be swapped.
            if (!copy_new_data(gaps, d, out, newGap)) return false;
            if (!copy_cover(oldData, old, d, out, oldPos, length)) return false;
            lastOldEnd = oldPos + length;
            lastNewEnd = newPos + length;
        }
        // Fills what follows the last cover; without any covers, all of new comes from here.
        if (!copy_new_data(gaps, d, out, h.newSize - lastNewEnd)) return false;

        // Bytes left over in a part mean that the diff does not match its own header, even if new
        // has reached its full size.
        if (covers.left() != 0 || gaps.left() != 0 || !d.finished()) return false;
        // The last bytes may still be in the buffer, so the patch succeeds only after this flush.
        if (!out.flush() || out.total() != h.newSize) return false;
        return true;
    } catch (...) {
        // Only the cache's small bookkeeping allocates; running out of memory there is a failed patch.
        return false;
    }
}

}  // namespace launcher::native::hdiff
