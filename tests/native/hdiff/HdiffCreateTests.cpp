// Diffs made by hdiff_create_diff: valid "HDIFF13&" files with "lzma" parts that our patcher applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "HdiffTestTools.h"
#include "hdiff/hdiff_creator.h"
#include "hdiff/hpatch_patcher.h"
#include "hdiff/lzma_compress_plugin.h"
#include "hdiff/lzma_decompress_plugin.h"

namespace launcher::tests::hdiff {
namespace {

namespace h = launcher::native::hdiff;

// A linear congruential generator picks the words, so equal arguments give equal text. Unsigned
// arithmetic wraps by definition, which the generator relies on. Single words recur constantly,
// which gives the compressor something to work with.
Bytes WordText(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"patch", "launcher", "mirror", "archive", "verify", "game",
                                         "client", "update", "folder", "delta", "block", "file"};
    Bytes text;
    uint32_t x = seed * 2654435761u + 1;
    while (text.size() < size) {
        x = x * 1103515245u + 12345u;
        // 12 is the number of entries in kWords and has to change with it. The shift passes over
        // the generator's low bits, whose patterns repeat soonest.
        const std::string word = kWords[(x >> 16) % 12];
        text.insert(text.end(), word.begin(), word.end());
        text.push_back((x >> 8) % 9 == 0 ? '\n' : ' ');
    }
    // The loop ends at or beyond the wanted size, so this only trims, possibly in the middle of a
    // word.
    text.resize(size);
    return text;
}

// Old's 16 KiB blocks in a new order, some twice, each with a byte changed.
Bytes Shuffled(const Bytes& old, uint32_t seed) {
    Bytes out;
    uint32_t x = seed;
    // Old must hold at least one whole block, or the modulo below divides by zero. The 1 MiB from
    // Pairs gives 64 blocks and so 72 in the output, which means some block must occur twice.
    const size_t blocks = old.size() / 16384;
    for (size_t i = 0; i < blocks + 8; ++i) {
        x = x * 1664525u + 1013904223u;
        const size_t b = (x >> 8) % blocks;
        out.insert(out.end(), old.begin() + static_cast<long>(b * 16384), old.begin() + static_cast<long>(b * 16384 + 16384));
        // x >> 20 is at most 4095, so the changed byte lies in the last 4096 bytes of the block
        // just added.
        out[out.size() - 1 - (x >> 20) % 16384] ^= 0x21;
    }
    return out;
}

struct PairCase {
    const char* name;
    Bytes oldData;
    Bytes newData;
};

std::vector<PairCase> Pairs() {
    const Bytes random = RandomBytes(1 << 20, 3);
    const Bytes text = WordText(3 << 20, 5);
    Bytes inserted = text;
    const Bytes insertion = WordText(5000, 99);
    // At 1 MiB plus 17 the insertion falls on no round offset, and all the text behind it moves by
    // 5000 bytes.
    inserted.insert(inserted.begin() + (1 << 20) + 17, insertion.begin(), insertion.end());
    Bytes records = RandomBytes(65536, 8);
    Bytes recordsNew = records;
    // Only the sixth byte of each 16-byte record changes, with 255 wrapping to 0, so the equal
    // runs in between are just 15 bytes long.
    for (size_t r = 0; r < recordsNew.size(); r += 16) recordsNew[r + 5]++;
    const auto [table, relocated] = RelocatedTable(8000);
    // 100 foreign bytes come before a copy of old's beginning, so a match extended backwards
    // reaches old's offset 0 while new still has bytes in front of it.
    Bytes shiftedToOldStart = RandomBytes(100, 31);
    shiftedToOldStart.insert(shiftedToOldStart.end(), random.begin(), random.begin() + 300000);
    // New consists of old's last 5000 bytes, 3000 foreign ones and old's last 7000. The first
    // match hits old's end with new data still to come, the second ends together with new.
    Bytes oldEndReached(random.end() - 5000, random.end());
    const Bytes tail = RandomBytes(3000, 32);
    oldEndReached.insert(oldEndReached.end(), tail.begin(), tail.end());
    oldEndReached.insert(oldEndReached.end(), random.end() - 7000, random.end());
    return {
        {"identical", random, random},
        {"relocated table", table, relocated},
        {"blocks moved and repeated", random, Shuffled(random, 41)},
        {"new starts with old after an insertion", random, shiftedToOldStart},
        {"matches running into old's end", random, oldEndReached},
        {"one byte each", {'a'}, {'b'}},
        {"random with edits", random, Edited(random, 7)},
        {"text with an insertion", text, inserted},
        {"replaced entirely", RandomBytes(300000, 1), WordText(400000, 2)},
        {"records with a changed field", records, recordsNew},
        {"new much smaller", text, Bytes(text.begin() + 1000, text.begin() + 4000)},
    };
}

// Checks the header and that every compressed part is an "lzma" part of our settings.
void ExpectLzmaLayout(const Bytes& diff, bool& anyCompressed) {
    // A failed ASSERT leaves only this helper, so the calling test still goes on to apply the
    // diff.
    ASSERT_GE(diff.size(), 13u);
    // The length is spelled out because the closing zero belongs to the header: 8 bytes of
    // "HDIFF13&", 4 of "lzma" and 1 zero make 13.
    EXPECT_EQ(std::string(diff.begin(), diff.begin() + 13), std::string("HDIFF13&lzma\0", 13));
    MemoryInput in(diff);
    h::diff_header header;
    ASSERT_TRUE(h::read_diff_header(in, header));
    // Plain size and packed size of each part, in the order in which the parts follow the header.
    // A packed size of 0 means that the part is stored uncompressed.
    const uint64_t sizes[4][2] = {{header.coverSize, header.coverZSize},
                                  {header.ctrlSize, header.ctrlZSize},
                                  {header.codeSize, header.codeZSize},
                                  {header.newDataSize, header.newDataZSize}};
    uint64_t at = header.headerEnd;
    const Bytes prefix = {0x05, 0x5D, 0x00, 0x00, 0x40, 0x00};
    for (const auto& part : sizes) {
        if (part[1] != 0) {
            anyCompressed = true;
            // Strictly smaller: a part that gains nothing from compression is expected to be
            // stored plain, with packed size 0.
            EXPECT_LT(part[1], part[0]);
            ASSERT_LE(at + 6, diff.size());
            EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), diff.begin() + static_cast<long>(at)));
        }
        at += part[1] != 0 ? part[1] : part[0];
    }
    // Ending exactly here shows that the header and the stored sizes account for the whole file,
    // with nothing trailing.
    EXPECT_EQ(at, diff.size());
}

TEST(HdiffCreateDiff, DiffsApplyByteForByte) {
    TempDir dir;
    // Collected over all pairs and checked after the loop, since a tiny pair such as one byte each
    // need not have a compressed part.
    bool anyCompressed = false;
    for (const PairCase& c : Pairs()) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "old.bin", c.oldData);
        WriteBytes(dir / "new.bin", c.newData);
        ASSERT_EQ(hdiff_create_diff((dir / "old.bin").c_str(), (dir / "new.bin").c_str(), (dir / "d.hdiff").c_str()), 0)
            << hpatch_get_last_error();
        EXPECT_STREQ(hpatch_get_last_error(), "");
        const Bytes diff = ReadBytes(dir / "d.hdiff");
        ExpectLzmaLayout(diff, anyCompressed);
        ASSERT_EQ(Patch(dir / "old.bin", dir / "d.hdiff", dir / "out.bin"), 0) << hpatch_get_last_error();
        EXPECT_TRUE(ReadBytes(dir / "out.bin") == c.newData);
        // The identical pair is 1 MiB long, so a diff under 64 bytes shows that the data is copied
        // from old and not carried along.
        if (c.oldData == c.newData) {
            EXPECT_LT(diff.size(), 64u);
        }
    }
    EXPECT_TRUE(anyCompressed);
}

TEST(HdiffCreateDiff, DiffsAreSmallForSmallEdits) {
    // Same covers as the reference tool finds: one cover per unchanged stretch.
    TempDir dir;
    const auto oldFile = FixtureDir() / "rand-old.bin";
    const auto newFile = FixtureDir() / "rand-new.bin";
    ASSERT_EQ(hdiff_create_diff(oldFile.c_str(), newFile.c_str(), (dir / "d.hdiff").c_str()), 0);
    EXPECT_LT(std::filesystem::file_size(dir / "d.hdiff"), 2000u);
    // A broken diff could be small too, so the size limit counts only together with this round
    // trip.
    ASSERT_EQ(Patch(oldFile, dir / "d.hdiff", dir / "out.bin"), 0);
    EXPECT_EQ(ReadBytes(dir / "out.bin"), ReadBytes(newFile));

    const auto recOld = FixtureDir() / "rec-old.bin";
    const auto recNew = FixtureDir() / "rec-new.bin";
    ASSERT_EQ(hdiff_create_diff(recOld.c_str(), recNew.c_str(), (dir / "r.hdiff").c_str()), 0);
    EXPECT_LT(std::filesystem::file_size(dir / "r.hdiff"), 400u);
    ASSERT_EQ(Patch(recOld, dir / "r.hdiff", dir / "out.bin"), 0);
    EXPECT_EQ(ReadBytes(dir / "out.bin"), ReadBytes(recNew));
}

TEST(HdiffCreateDiff, FewCoversWhereOldExplainsNew) {
    struct Case {
        const char* name;
        Bytes oldData, newData;
        uint64_t maxCovers;
        size_t maxBytes;
    };
    // 8000 records of 16 bytes make 128000 bytes. A cover per record would mean 8000 covers, far
    // above the limit of 3.
    const auto [table, relocated] = RelocatedTable(8000);
    const Case cases[] = {
        // Every record differs in a pointer byte or two; one cover over the table beats one per
        // record by far. The inserted random bytes are most of the diff.
        {"relocated table", table, relocated, 3, 3000 + 2000},
        // Every match in a run is as long as the longest the index measures; taken from the
        // run's end, each would stop at old's end after a few KiB.
        {"runs of one byte", Bytes(2 << 20, 0), Bytes(3 << 19, 0), 8, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> diff;
        // The creator takes new before old, the reverse of hdiff_create_diff. Swapped arguments
        // would still compile and give a diff in the wrong direction.
        h::create_compressed_diff(c.newData.data(), c.newData.size(), c.oldData.data(), c.oldData.size(), diff,
                                  &h::lzma_compress_plugin);
        MemoryInput in(diff);
        h::diff_header header;
        ASSERT_TRUE(h::read_diff_header(in, header));
        EXPECT_LE(header.coverCount, c.maxCovers);
        EXPECT_LT(diff.size(), c.maxBytes);
    }
}

TEST(HdiffCreateDiff, EmptySidesMakeValidDiffsInside) {
    // The entry point refuses empty files, but the creator writes valid diffs for them.
    const Bytes text = WordText(3000, 4);
    // With old empty there is nothing to copy, so all 3000 bytes travel in the diff; with new
    // empty the patched file has no bytes.
    for (const auto& [oldData, newData] : {std::pair{Bytes{}, text}, std::pair{text, Bytes{}}}) {
        std::vector<uint8_t> diff;
        h::create_compressed_diff(newData.data(), newData.size(), oldData.data(), oldData.size(), diff,
                                  &h::lzma_compress_plugin);
        TempDir dir;
        WriteBytes(dir / "old.bin", oldData);
        WriteBytes(dir / "d.hdiff", Bytes(diff.begin(), diff.end()));
        ASSERT_EQ(Patch(dir / "old.bin", dir / "d.hdiff", dir / "out.bin"), 0) << hpatch_get_last_error();
        EXPECT_EQ(ReadBytes(dir / "out.bin"), newData);
    }
}

TEST(HdiffCreateDiff, FailuresWithTheirTexts) {
    TempDir dir;
    WriteText(dir / "a.txt", "some old text");
    WriteText(dir / "b.txt", "some new text");
    WriteText(dir / "empty.txt", "");
    const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
    const std::string empty = (dir / "empty.txt").string(), missing = (dir / "missing").string();
    const std::string out = (dir / "d.hdiff").string(), badOut = (dir / "no" / "d.hdiff").string();
    struct Case {
        const char* oldPath;
        const char* newPath;
        const char* diffPath;
        int code;
        const char* text;
    };
    // The code tells which path failed: -2 for old, -3 for new, -4 for the diff. Missing files,
    // empty files and folders share one text per side.
    const Case cases[] = {
        {nullptr, b.c_str(), out.c_str(), -1, "Invalid file paths"},
        {a.c_str(), nullptr, out.c_str(), -1, "Invalid file paths"},
        {a.c_str(), b.c_str(), nullptr, -1, "Invalid file paths"},
        {missing.c_str(), b.c_str(), out.c_str(), -2, "Failed to read old file into memory"},
        {empty.c_str(), b.c_str(), out.c_str(), -2, "Failed to read old file into memory"},
        {dir.path().c_str(), b.c_str(), out.c_str(), -2, "Failed to read old file into memory"},
        {a.c_str(), empty.c_str(), out.c_str(), -3, "Failed to read new file into memory"},
        {a.c_str(), missing.c_str(), out.c_str(), -3, "Failed to read new file into memory"},
        {a.c_str(), b.c_str(), badOut.c_str(), -4, "Failed to write patch file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hdiff_create_diff(c.oldPath, c.newPath, c.diffPath), c.code);
        EXPECT_STREQ(hpatch_get_last_error(), c.text);
    }
    // A success has to clear the text that the failures above left behind.
    EXPECT_EQ(hdiff_create_diff(a.c_str(), b.c_str(), out.c_str()), 0);
    EXPECT_STREQ(hpatch_get_last_error(), "");
}

TEST(HdiffCreateDiff, CompressPluginSettings) {
    const auto& plugin = h::lzma_compress_plugin;
    EXPECT_STREQ(plugin.compress_type(), "lzma");
    EXPECT_EQ(plugin.max_compressed_size(0), 16384u);
    // The bound is the input plus a quarter of it plus 16 KiB. An input of 2^40 bytes shows that
    // it is computed in 64 bits.
    EXPECT_EQ(plugin.max_compressed_size(uint64_t{1} << 40), (uint64_t{1} << 40) / 4 * 5 + 16384);
    // Too little room for the length byte and the properties.
    const Bytes input = WordText(1000, 1);
    // One byte short: the length byte and the five bytes of LZMA properties need six.
    uint8_t small[5];
    EXPECT_EQ(plugin.compress(small, small + 5, input.data(), input.data() + input.size()), 0u);
    EXPECT_STREQ(hpatch_get_last_error(), "Output buffer too small for properties");
    // Room for the properties but not for the stream.
    uint8_t tight[20];
    // After those six bytes 14 remain, too few for 1000 bytes of text. The plugin reports failure
    // by returning 0.
    EXPECT_EQ(plugin.compress(tight, tight + 20, input.data(), input.data() + input.size()), 0u);
    EXPECT_STREQ(hpatch_get_last_error(), "LzmaEnc_Encode failed");
}

}  // namespace
}  // namespace launcher::tests::hdiff
