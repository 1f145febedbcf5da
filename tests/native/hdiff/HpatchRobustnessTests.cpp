// Damaged and hostile diffs: every bound is checked, nothing is read or written out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "HdiffTestTools.h"
#include "hdiff/hdiff_creator.h"
#include "hdiff/hpatch_patcher.h"
#include "hdiff/lzma_compress_plugin.h"
#include "hdiff/lzma_decompress_plugin.h"
#include "LzmaEnc.h"
#include "native_alloc.h"

namespace launcher::tests::hdiff {
namespace {

namespace h = launcher::native::hdiff;

// Collects the new file in memory and accepts it only in order: a write must start where the last
// one ended, so gaps and rewrites are refused with -1.
class MemoryOutput : public h::stream_output {
public:
    explicit MemoryOutput(uint64_t size) : _size(size) {}
    uint64_t size() const override { return _size; }
    int64_t write(uint64_t pos, const uint8_t* data, size_t n) override {
        // The order of the two tests matters. Once `pos` equals the bytes held, which never exceed
        // `_size`, the subtraction cannot wrap.
        if (pos != bytes.size() || n > _size - pos) return -1;
        bytes.insert(bytes.end(), data, data + n);
        return static_cast<int64_t>(n);
    }
    Bytes bytes;

private:
    uint64_t _size;
};

// The 60-byte old file of the "small" pair and a valid hand-made diff against it, and what it
// makes of old.
RawDiff BaseDiff() {
    RawDiff d;
    d.newSize = 64;
    d.oldSize = 60;
    d.coverCount = 1;
    // One cover takes 58 bytes from the start of old, and the six bytes of new data complete the
    // 64 of new.
    AddCover(d.covers, 0, false, 0, 58);
    // A run stores its length less one, so 63 means 64 bytes, all of new. Type 0 needs no code
    // bytes and leaves the copied bytes as they are.
    AddRun(d.ctrl, 0, 63);
    d.newData = {',', ' ', 'v', '2', '.', '\n'};
    return d;
}

// Built from the old file without the patcher: its first 58 bytes, then the six of new data.
Bytes BaseDiffResult() {
    Bytes expected = ReadBytes(FixtureDir() / "small-old.bin");
    expected.resize(58);
    for (char ch : std::string(", v2.\n")) expected.push_back(static_cast<unsigned char>(ch));
    return expected;
}

// `change` edits a fresh copy of the base diff before it is built into bytes.
struct CraftedCase {
    const char* name;
    std::function<void(RawDiff&)> change;
};

// The unchanged base diff must apply first. Without that, a mistake in the base would make every
// damaged case appear to pass.
TEST(HpatchRobustness, CraftedDiffsFailCleanly) {
    TempDir dir;
    const auto oldFile = FixtureDir() / "small-old.bin";
    {
        WriteBytes(dir / "base.hdiff", BaseDiff().Build());
        ASSERT_EQ(Patch(oldFile, dir / "base.hdiff", dir / "new.bin"), 0) << hpatch_get_last_error();
        ASSERT_EQ(ReadBytes(dir / "new.bin"), BaseDiffResult());
    }
    const CraftedCase cases[] = {
        {"forward old delta wrapping around", [](RawDiff& d) {
             d.covers.clear();
             d.coverCount = 2;
             AddCover(d.covers, 0, false, 0, 20);
             AddCover(d.covers, UINT64_MAX - 9, false, 0, 10);  // 20 + delta wraps to 10
         }},
        {"backward old delta before the start", [](RawDiff& d) {
             // Deltas count from the end of the previous cover in old, here 20, so going back 21
             // lands at -1.
             d.covers.clear();
             d.coverCount = 2;
             AddCover(d.covers, 0, false, 0, 20);
             AddCover(d.covers, 21, true, 0, 10);
         }},
        {"gap beyond the new size", [](RawDiff& d) {
             d.covers.clear();
             AddCover(d.covers, 0, false, uint64_t{1} << 63, 1);
         }},
        {"cover past the end of new", [](RawDiff& d) {
             // 10 + 55 = 65, one more than the 64 bytes of new.
             d.covers.clear();
             AddCover(d.covers, 0, false, 10, 55);
         }},
        {"cover past the end of old", [](RawDiff& d) {
             // 3 + 58 = 61, one more than the 60 bytes of old.
             d.covers.clear();
             AddCover(d.covers, 3, false, 0, 58);
         }},
        {"run length wrapping to zero", [](RawDiff& d) {
             // The stored length less one is the largest 64-bit value, so adding the one back
             // gives 0.
             d.ctrl.clear();
             AddRun(d.ctrl, 0, UINT64_MAX);
         }},
        {"run longer than new", [](RawDiff& d) {
             // 64 stands for 65 bytes, one more than new has.
             d.ctrl.clear();
             AddRun(d.ctrl, 0, 64);
         }},
        {"literal run without code bytes", [](RawDiff& d) {
             // A run of type 3 takes a code byte for each byte it spans, and the base diff
             // supplies none.
             d.ctrl.clear();
             AddRun(d.ctrl, 3, 63);
         }},
        {"fixed-byte run without its byte", [](RawDiff& d) {
             // A run of type 2 repeats a single code byte, which is absent here.
             d.ctrl.clear();
             AddRun(d.ctrl, 2, 63);
         }},
        {"code bytes left over", [](RawDiff& d) { d.code = {1, 2}; }},
        {"huge cover count", [](RawDiff& d) { d.coverCount = uint64_t{1} << 40; }},
        {"cover count beyond the cover part", [](RawDiff& d) { d.coverCount = 2; }},
        {"part sizes overflowing", [](RawDiff& d) { d.sizeOverrides = {{0, UINT64_MAX - 2}}; }},
        {"part sizes past the file", [](RawDiff& d) { d.sizeOverrides = {{6, 7}}; }},
        {"new data larger than new", [](RawDiff& d) {
             // Override 6 is the plain size of the new data. It agrees with the 65 bytes stored,
             // so the part is consistent in itself but exceeds the 64 bytes of new.
             d.newData.resize(65);
             d.sizeOverrides = {{6, 65}};
         }},
        {"varint of 12 bytes", [](RawDiff& d) {
             // oldDelta 0 padded to 12 bytes (tag bit 0, flag 0x40), then gap 0 and length 58.
             d.covers = {0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x3A};
         }},
        {"compressed part of another type", [](RawDiff& d) {
             // Override 7 is the stored size of the new data. A nonzero value marks the part as
             // compressed, here with a type that the decoder does not handle.
             d.type = "zstd";
             d.sizeOverrides = {{7, 6}};
         }},
    };
    for (const CraftedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawDiff d = BaseDiff();
        c.change(d);
        WriteBytes(dir / "bad.hdiff", d.Build());
        // A failed patch can leave its output behind, so each case starts without the file of the
        // one before.
        std::filesystem::remove(dir / "new.bin");
        // The code is -7 and not -3: the header can still be read, and the damage only shows while
        // patching.
        EXPECT_EQ(Patch(oldFile, dir / "bad.hdiff", dir / "new.bin"), -7);
        EXPECT_STREQ(hpatch_get_last_error(), "Patch operation failed");
    }
}

// An "lzma" part of our compressor holding `content`, with `extraProps` bytes after the five
// property bytes (the length byte counts them).
Bytes LzmaPart(const Bytes& content, uint8_t extraProps = 0) {
    // Reserves the compressor's stated upper bound and shrinks to the real length afterwards.
    Bytes packed(static_cast<size_t>(h::lzma_compress_plugin.max_compressed_size(content.size())));
    const size_t length = h::lzma_compress_plugin.compress(packed.data(), packed.data() + packed.size(),
                                                           content.data(), content.data() + content.size());
    // One length byte and five property bytes come first, so anything useful must be longer than
    // six.
    EXPECT_GT(length, 6u);
    packed.resize(length);
    packed[0] = static_cast<uint8_t>(5 + extraProps);
    // The filler goes between the properties and the coded bytes. With `extraProps` 3 the length
    // byte is 8, the filler takes offsets 6 to 8 and the coded bytes start at 9.
    packed.insert(packed.begin() + 6, extraProps, 0xA5);
    return packed;
}

// Stores part `index` (0 cover, 1 control, 2 code, 3 new data) of d compressed.
void CompressPart(RawDiff& d, int index, uint8_t extraProps = 0) {
    Bytes* parts[] = {&d.covers, &d.ctrl, &d.code, &d.newData};
    // Read before the part is replaced, because the header needs the plain size as well as the
    // stored one.
    const uint64_t size = parts[index]->size();
    *parts[index] = LzmaPart(*parts[index], extraProps);
    d.type = "lzma";
    // Each part has two size fields, plain then stored. New data, index 3, uses fields 6 and 7.
    d.sizeOverrides.emplace_back(2 * index, size);
    d.sizeOverrides.emplace_back(2 * index + 1, parts[index]->size());
}

// Each change keeps the meaning of the base diff, so all of them must produce the same 64 bytes.
TEST(HpatchRobustness, UnusualValidDiffsApply) {
    TempDir dir;
    const auto oldFile = FixtureDir() / "small-old.bin";
    const Bytes expected = BaseDiffResult();
    const CraftedCase cases[] = {
        {"property length above five", [](RawDiff& d) { CompressPart(d, 3, 3); }},
        {"every part compressed", [](RawDiff& d) {
             // The code part is given one byte so that there is something to compress. The first
             // run uses it for 1 byte and the second spans 63, which together make 64, and adding
             // 0 changes nothing.
             d.code = {0x00};
             d.ctrl.clear();
             AddRun(d.ctrl, 2, 0);  // D[0] is the code byte 0
             AddRun(d.ctrl, 0, 62);
             for (int i = 0; i < 4; ++i) CompressPart(d, i);
         }},
        {"empty part stored compressed", [](RawDiff& d) {
             d.type = "lzma";
             const Bytes empty = LzmaPart({'x'});  // any coded bytes: nothing is asked of them
             d.code = empty;
             // Fields 4 and 5 describe the code part: plain size 0, yet a nonzero stored size.
             d.sizeOverrides = {{4, 0}, {5, empty.size()}};
         }},
        {"zero-length cover at the end of old", [](RawDiff& d) {
             // The first cover ends at 58 in old, and 58 + 2 = 60 is exactly its end. An empty
             // cover may start there, as it reads nothing.
             d.coverCount = 2;
             AddCover(d.covers, 2, false, 0, 0);
         }},
    };
    for (const CraftedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawDiff d = BaseDiff();
        c.change(d);
        WriteBytes(dir / "d.hdiff", d.Build());
        ASSERT_EQ(Patch(oldFile, dir / "d.hdiff", dir / "new.bin"), 0) << hpatch_get_last_error();
        EXPECT_EQ(ReadBytes(dir / "new.bin"), expected);
    }
}

// These fail while the header is read, before the output is created, so no new file may appear.
TEST(HpatchRobustness, DamagedHeadersAreNotDiffs) {
    TempDir dir;
    const auto oldFile = FixtureDir() / "small-old.bin";
    Bytes longType = BaseDiff().Build();
    // The type name starts at offset 8, right after "HDIFF13&", and grows by 260 characters.
    longType.insert(longType.begin() + 8, 260, 'a');
    // An empty type name and its terminator, followed by a size whose value is an ordinary 64;
    // only its encoding is too long.
    Bytes paddedSize = {'H', 'D', 'I', 'F', 'F', '1', '3', '&', 0};
    paddedSize.insert(paddedSize.end(), 11, 0x80);
    paddedSize.push_back(0x40);  // newSize in 12 bytes
    Bytes wrongMagic = BaseDiff().Build();
    wrongMagic[6] = '2';
    Bytes cut = BaseDiff().Build();
    cut.resize(14);  // inside the sizes
    for (const Bytes* diff : {&longType, &paddedSize, &wrongMagic, &cut}) {
        WriteBytes(dir / "bad.hdiff", *diff);
        EXPECT_EQ(Patch(oldFile, dir / "bad.hdiff", dir / "new.bin"), -3);
        EXPECT_FALSE(std::filesystem::exists(dir / "new.bin"));
    }
}

// Offset of the new-data part of small-lzmapart.hdiff, whose other parts are raw.
size_t LzmaPartOffset(const Bytes& diff) {
    MemoryInput in(diff);
    h::diff_header header;
    EXPECT_TRUE(h::read_diff_header(in, header));
    EXPECT_GT(header.newDataZSize, 0u);
    // The parts follow the header in the order cover, control, code, new data. Adding plain sizes
    // gives the right offset only because the first three parts are stored raw.
    return static_cast<size_t>(header.headerEnd + header.coverSize + header.ctrlSize + header.codeSize);
}

TEST(HpatchRobustness, LzmaPartPropertiesAreChecked) {
    TempDir dir;
    const auto oldFile = FixtureDir() / "small-old.bin";
    const Bytes good = ReadBytes(FixtureDir() / "small-lzmapart.hdiff");
    const size_t at = LzmaPartOffset(good);
    ASSERT_EQ(good[at], 5);
    // Lengths 0, 1 and 4 cannot hold the five LZMA property bytes, and 200 claims more than so
    // small a part has to give.
    for (uint8_t length : {0, 1, 4, 200}) {
        SCOPED_TRACE(static_cast<int>(length));
        Bytes bad = good;
        bad[at] = length;
        WriteBytes(dir / "bad.hdiff", bad);
        EXPECT_EQ(Patch(oldFile, dir / "bad.hdiff", dir / "new.bin"), -7);
    }
    {
        Bytes bad = good;
        // LZMA packs three settings into this byte as (pb * 5 + lp) * 9 + lc, which is at most
        // 224.
        bad[at + 1] = 225;  // properties byte out of range
        WriteBytes(dir / "bad.hdiff", bad);
        EXPECT_EQ(Patch(oldFile, dir / "bad.hdiff", dir / "new.bin"), -7);
    }
    {
        // A 4 GiB dictionary on a 6-byte part decodes with a dictionary of the part's size.
        Bytes big = good;
        // The dictionary size is the four bytes after the length byte and the packed settings
        // byte, hence offsets 2 to 5.
        std::fill(big.begin() + static_cast<long>(at) + 2, big.begin() + static_cast<long>(at) + 6, 0xFF);
        WriteBytes(dir / "big.hdiff", big);
        EXPECT_EQ(Patch(oldFile, dir / "big.hdiff", dir / "new.bin"), 0) << hpatch_get_last_error();
        EXPECT_EQ(ReadBytes(dir / "new.bin"), ReadBytes(FixtureDir() / "small-new.bin"));
    }
}

TEST(HpatchRobustness, LzmaDecoderStopsAtThePartSize) {
    // Ten thousand bytes of text in one part, read through the 32 KiB input buffer in slices of
    // several sizes; asking for more than the part holds fails.
    Bytes text;
    // Whole lines are added until there are at least 100000 bytes, more than the input buffer
    // holds. The changing number varies the lines.
    for (int i = 0; text.size() < 100000; ++i) {
        const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the part\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const Bytes packed = LzmaPart(text);
    // Five property bytes, then 0x5D for lc 3, lp 0, pb 2, since (2 * 5 + 0) * 9 + 3 = 93, then a
    // dictionary of 4 MiB with its low byte first.
    const Bytes prefix = {0x05, 0x5D, 0x00, 0x00, 0x40, 0x00};
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), packed.begin()));

    MemoryInput in(packed);
    void* decoder = h::lzma_decompress_plugin.open(text.size(), &in, 0, packed.size());
    ASSERT_NE(decoder, nullptr);
    Bytes out(text.size());
    size_t done = 0;
    // Slices grow as 1, 4, 13, 40 and so on, and the last is cut to what remains. The decoder must
    // carry its state from one call to the next.
    for (size_t step = 1; done < out.size(); step = step * 3 + 1) {
        const size_t n = std::min(step, out.size() - done);
        ASSERT_EQ(h::lzma_decompress_plugin.decompress_part(decoder, out.data() + done, out.data() + done + n), n);
        done += n;
    }
    EXPECT_EQ(out, text);
    uint8_t extra = 0;
    // The whole part has been delivered, so even one more byte is refused with 0.
    EXPECT_EQ(h::lzma_decompress_plugin.decompress_part(decoder, &extra, &extra + 1), 0u);
    h::lzma_decompress_plugin.close(decoder);

    // An empty coded range is refused.
    EXPECT_EQ(h::lzma_decompress_plugin.open(text.size(), &in, 3, 3), nullptr);

    // Coded bytes cut short: the decoder fails before the part is complete.
    MemoryInput cutIn(packed);
    decoder = h::lzma_decompress_plugin.open(text.size(), &cutIn, 0, packed.size() / 2);
    // Opening succeeds because the properties at the front are intact. The missing bytes are only
    // noticed while decoding.
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(h::lzma_decompress_plugin.decompress_part(decoder, out.data(), out.data() + out.size()), 0u);
    h::lzma_decompress_plugin.close(decoder);
}

TEST(HpatchRobustness, LzmaDictionaryGrowsWithTheOutput) {
    // Properties naming a 4 GiB dictionary on a part said to hold 1 TiB reserve nothing near that.
    const Bytes huge = {0x05, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    MemoryInput hugeIn(huge);
    void* decoder = h::lzma_decompress_plugin.open(uint64_t{1} << 40, &hugeIn, 0, huge.size());
    ASSERT_NE(decoder, nullptr);
    // Nothing has been decoded yet, so the initial size is the limit, whatever the properties
    // claim.
    EXPECT_LE(h::lzma_part_dictionary_size(decoder), h::kLzmaPartInitialDictionary);
    h::lzma_decompress_plugin.close(decoder);

    // A 256 KiB dictionary over 1 MiB whose 60 KiB blocks come back every 240 KiB: the decoder
    // grows its dictionary, then wraps it, with matches reaching back across the wrap.
    Bytes data;
    for (uint32_t i = 0; data.size() < (1u << 20); ++i) {
        // The seed cycles through four values, so block i equals block i - 4, which lies 4 * 60 =
        // 240 KiB back and just within the 256 KiB dictionary.
        const Bytes block = RandomBytes(60 << 10, i % 4);
        data.insert(data.end(), block.begin(), block.end());
    }
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = 256 << 10;
    Bytes part(data.size() + data.size() / 2 + 16384);
    SizeT propsSize = LZMA_PROPS_SIZE;
    // On entry this is the room left after the length byte and the properties; the encoder
    // replaces it with the length it wrote.
    SizeT streamLength = part.size() - 1 - LZMA_PROPS_SIZE;
    ASSERT_EQ(LzmaEncode(part.data() + 1 + LZMA_PROPS_SIZE, &streamLength, data.data(), data.size(), &props,
                         part.data() + 1, &propsSize, 0, nullptr, &native_alloc, &native_alloc),
              SZ_OK);
    part[0] = LZMA_PROPS_SIZE;
    part.resize(1 + LZMA_PROPS_SIZE + streamLength);
    // Random blocks hardly shrink, so a part this small proves that the encoder used the distant
    // matches the decoder is to be tested on.
    ASSERT_LT(part.size(), data.size() / 2) << "the repeats were found";

    MemoryInput in(part);
    decoder = h::lzma_decompress_plugin.open(data.size(), &in, 0, part.size());
    ASSERT_NE(decoder, nullptr);
    Bytes out(data.size());
    size_t done = 0;
    for (size_t step = 1000; done < out.size(); step = step * 2 + 777) {
        const size_t n = std::min(step, out.size() - done);
        ASSERT_EQ(h::lzma_decompress_plugin.decompress_part(decoder, out.data() + done, out.data() + done + n), n);
        done += n;
        // The dictionary may be at most twice the output so far, or the initial size if that is
        // larger.
        EXPECT_LE(h::lzma_part_dictionary_size(decoder), std::max<size_t>(2 * done, h::kLzmaPartInitialDictionary));
    }
    // Growth ends exactly at the size the properties name, although the output is over four times
    // as long.
    EXPECT_EQ(h::lzma_part_dictionary_size(decoder), size_t{256} << 10);
    h::lzma_decompress_plugin.close(decoder);
    // Compared as a plain condition, so a mismatch does not print more than a megabyte of values.
    EXPECT_TRUE(out == data);
}

TEST(HpatchRobustness, OldLargerThanTheCacheIsReadInBlocks) {
    // Old of 3 MiB against a cache with room for eight 64 KiB blocks of it: new is pieces of old
    // from all over it, short and long, so blocks are evicted and read again, and long covers
    // mix with cached ones.
    const Bytes old = RandomBytes(3 << 20, 11);
    Bytes updated;
    uint32_t x = 17;
    for (int i = 0; i < 600; ++i) {
        x = x * 1664525u + 1013904223u;
        // Every fifth piece has 5000 bytes and the others 700 to 1299.
        const size_t length = i % 5 == 0 ? 5000 : 700 + x % 600;
        // The remainder keeps the whole piece inside old.
        const size_t from = (x >> 4) % (old.size() - length);
        updated.insert(updated.end(), old.begin() + static_cast<long>(from),
                       old.begin() + static_cast<long>(from + length));
        // Flips bits in one of the last 100 bytes of the piece, so the copied data also needs a
        // correction.
        updated[updated.size() - 1 - x % 100] ^= 0x5A;
    }
    std::vector<uint8_t> diff;
    h::create_compressed_diff(updated.data(), updated.size(), old.data(), old.size(), diff,
                              &h::lzma_compress_plugin);
    MemoryInput oldIn(old), diffIn(diff);
    h::diff_header header;
    ASSERT_TRUE(h::read_diff_header(diffIn, header));
    // Enough covers must survive into the diff for the small cache to come under pressure.
    EXPECT_GE(header.coverCount, 500u);
    // Eight blocks hold 512 KiB, a sixth of old.
    std::vector<uint8_t> cache(h::kCacheExtra + 8 * 65536);
    MemoryOutput out(header.newSize);
    ASSERT_TRUE(h::patch_with_cache(oldIn, diffIn, header, out, h::lzma_decompress_plugin, cache.data(), cache.size()));
    EXPECT_EQ(out.bytes, updated);
    // Old is 48 blocks of 64 KiB, so reading each block once would take 48 reads.
    EXPECT_GT(oldIn.reads, 48 + 120) << "old blocks are read again after eviction";

    // The same diff with all of old in the cache.
    MemoryInput oldAll(old);
    // For 3 MiB of old this gives 5 MiB. The output must not depend on the cache size.
    std::vector<uint8_t> bigCache(static_cast<size_t>(h::patch_cache_size(old.size())));
    MemoryOutput out2(header.newSize);
    ASSERT_TRUE(h::patch_with_cache(oldAll, diffIn, header, out2, h::lzma_decompress_plugin, bigCache.data(), bigCache.size()));
    EXPECT_EQ(out2.bytes, updated);
}

}  // namespace
}  // namespace launcher::tests::hdiff
