// The diff creator's threads: the same diff whatever their number, and calls side by side.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "HdiffTestTools.h"
#include "hdiff/hdiff_creator.h"
#include "hdiff/lzma_compress_plugin.h"

namespace launcher::tests::hdiff {
namespace {

namespace h = launcher::native::hdiff;

// New spans several of the pieces that the threads share out, with edits at their seams.
std::pair<Bytes, Bytes> PiecedPair(uint32_t seed) {
    // Old is 20000 records of 16 bytes plus 1 MiB of random data, 1368576 bytes in all. New has
    // 3000 inserted bytes in front and the random part edited.
    const Bytes random = RandomBytes(1 << 20, seed);
    const auto [table, relocated] = RelocatedTable(20000);
    Bytes old = table, updated = relocated;
    old.insert(old.end(), random.begin(), random.end());
    const Bytes edited = Edited(random, seed + 1);
    updated.insert(updated.end(), edited.begin(), edited.end());
    // Flips one bit in the last byte before each multiple of 262144. New is about 1.37 million
    // bytes long, which gives five such places.
    for (size_t seam = 256 << 10; seam < updated.size(); seam += 256 << 10) updated[seam - 1] ^= 1;
    return {old, updated};
}

// Takes old first, like the entry point, and swaps the two for the creator, which expects new
// first.
Bytes Diff(const Bytes& old, const Bytes& updated, unsigned threads) {
    std::vector<uint8_t> diff;
    h::create_compressed_diff(updated.data(), updated.size(), old.data(), old.size(), diff, &h::lzma_compress_plugin,
                              threads);
    return Bytes(diff.begin(), diff.end());
}

TEST(HdiffCreateParallel, SameDiffOnAnyNumberOfThreads) {
    const auto [old, updated] = PiecedPair(51);
    // The single-threaded diff is the reference for all the others.
    const Bytes first = Diff(old, updated, 1);
    for (unsigned threads : {2u, 3u, 8u, 0u}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(Diff(old, updated, threads) == first);
    }
    TempDir dir;
    WriteBytes(dir / "old.bin", old);
    WriteBytes(dir / "new.bin", updated);
    ASSERT_EQ(hdiff_create_diff((dir / "old.bin").c_str(), (dir / "new.bin").c_str(), (dir / "d.hdiff").c_str()), 0);
    // The entry point takes no thread count, yet its file must equal the reference byte for byte.
    EXPECT_TRUE(ReadBytes(dir / "d.hdiff") == first);
    ASSERT_EQ(Patch(dir / "old.bin", dir / "d.hdiff", dir / "out.bin"), 0);
    EXPECT_TRUE(ReadBytes(dir / "out.bin") == updated);
}

TEST(HdiffCreateParallel, CallsSideBySideAreIndependent) {
    // Two creations at once, each with its workers, and a failing one whose text stays its own.
    TempDir dir;
    const auto [oldA, newA] = PiecedPair(71);
    const auto [oldB, newB] = PiecedPair(81);
    WriteBytes(dir / "a-old.bin", oldA);
    WriteBytes(dir / "a-new.bin", newA);
    WriteBytes(dir / "b-old.bin", oldB);
    WriteBytes(dir / "b-new.bin", newB);
    // 1 is none of the expected codes, so a slot that no thread filled would fail the checks.
    int results[3] = {1, 1, 1};
    std::string texts[3];
    // Each thread writes only its own slots, so no lock is needed. The text is fetched on the
    // thread that made the call, directly after it, to show that the other calls do not disturb
    // it.
    auto create = [&](int i, const std::string& name) {
        const std::string old = (dir / (name + "-old.bin")).string(), updated = (dir / (name + "-new.bin")).string();
        results[i] = hdiff_create_diff(old.c_str(), updated.c_str(), (dir / (name + ".hdiff")).c_str());
        texts[i] = hpatch_get_last_error();
    };
    // No file was written under the name "missing", so the third call fails on its old file while
    // the others may still be working.
    std::thread a(create, 0, "a"), b(create, 1, "b"), c(create, 2, "missing");
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(results[2], -2);
    EXPECT_EQ(texts[2], "Failed to read old file into memory");
    EXPECT_TRUE(ReadBytes(dir / "a.hdiff") == Diff(oldA, newA, 0));
    EXPECT_TRUE(ReadBytes(dir / "b.hdiff") == Diff(oldB, newB, 0));
}

}  // namespace
}  // namespace launcher::tests::hdiff
