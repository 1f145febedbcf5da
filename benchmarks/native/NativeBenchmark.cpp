// Measures xxhash32_file, zstd_decompress_file and lzma_decompress_file on a generated file
// (256 MiB by default) and, when installed, xxhsum -H0, zstd -d and xz --format=lzma -d on the
// same warm file. Every measurement runs in a child process, so that its peak resident memory
// is its own; the best of three runs counts.
//
//   native_benchmark [work-folder] [size-MiB]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MeasuredProcess.h"
#include "launcher_native.h"

namespace fs = std::filesystem;
using namespace launcher::benchmarks;

namespace {

// Game-data-like content: 64 KiB pieces that are either fresh text-like words and numbers
// (one in four) or an earlier piece from within the last 16 MiB with a few bytes changed, so that
// both short and long matches occur.
void Generate(const fs::path& file, size_t bytes) {
    static const char* words[] = {"update", "launcher", "archive", "patch", "mirror", "file",
                                  "checksum", "download", "server", "client", "game", "data",
                                  "version", "manifest", "folder", "progress", "network", "cache"};
    // Piece size and copy distance are both counted in this unit: 256 pieces of 64 KiB make the 16
    // MiB window that matches are drawn from.
    constexpr size_t kPiece = 64 * 1024;
    // The fixed seed makes the content repeat from run to run. It also makes a shorter file a
    // byte-for-byte prefix of a longer one, as long as its length is a whole number of pieces,
    // because the draws per piece are then the same.
    std::mt19937_64 rng(12345);
    std::vector<char> data(bytes);
    for (size_t at = 0; at < bytes; at += kPiece) {
        const size_t n = std::min(kPiece, bytes - at);
        // The first piece has to be fresh, since nothing lies before it to copy. After that one
        // piece in four is fresh on average.
        if (at == 0 || rng() % 4 == 0) {
            std::string piece;
            while (piece.size() < n) {
                piece += words[rng() % (sizeof words / sizeof *words)];
                piece += ' ';
                if (rng() % 4 == 0) piece += std::to_string(rng() % 100000) + "\n";
            }
            // The last word or number usually runs past the piece, so only the first n characters
            // are taken.
            std::copy_n(piece.data(), n, data.data() + at);
        } else {
            // The number of earlier pieces to choose from, capped at 256. At offset 196608 (piece
            // 3) back is 3, so from becomes 131072, 65536 or 0. The source ends at or before the
            // destination, so the two ranges never overlap.
            const size_t back = std::min<size_t>(at / kPiece, 256);
            const size_t from = at - kPiece * (1 + rng() % back);
            std::copy_n(data.data() + from, n, data.data() + at);
            // Up to 16 bytes change, fewer if a position is drawn twice. This breaks the long
            // match into shorter ones.
            for (int i = 0; i < 16; ++i) data[at + rng() % n] = static_cast<char>(rng());
        }
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    // A file that cannot be opened or is written short ends the whole program with status 2,
    // because every later figure would rest on it.
    if (f == nullptr || std::fwrite(data.data(), 1, bytes, f) != bytes) std::exit(2);
    std::fclose(f);
}

// For decompression, bytes is the size of the output and not of the compressed input, so the rates
// of different formats can be compared.
void Row(const char* name, size_t bytes, const Sample& s) {
    if (!s.ok) {
        std::printf("  %-34s  failed\n", name);
        return;
    }
    // Speed is in decimal megabytes and memory in binary ones: 268435456 bytes in 0.5 s print as
    // 536.9 MB/s.
    std::printf("  %-34s %9.1f MB/s %9.1f MiB peak\n", name, bytes / s.seconds / 1e6, s.peakMiB);
}

// The allowed value is the share of the tool's speed that may be lost. Without two good samples
// there is no verdict, neither met nor missed.
void Compare(const char* what, const Sample& ours, const Sample& tool, double allowed) {
    if (!ours.ok || !tool.ok) {
        std::printf("  %-34s  no comparison\n", what);
        return;
    }
    // With the tool at 0.50 s and ours at 0.55 s the ratio is 0.909. With 0.10 allowed the target
    // is 0.90, so that counts as met.
    const double ratio = tool.seconds / ours.seconds;  // >= 1 means ours is at least as fast
    std::printf("  %-34s ours at %5.1f %% of the tool's speed (target >= %.0f %%): %s\n", what,
                ratio * 100, (1 - allowed) * 100, ratio >= 1 - allowed ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "native-benchmark";
    const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256;
    const size_t size = mib << 20;
    fs::create_directories(dir);
    const fs::path plain = dir / "plain.bin", zst = dir / "plain.zst", lzma = dir / "plain.lzma";
    const fs::path small = dir / "small.bin", smallLzma = dir / "small.lzma", smallZst = dir / "small.zst";
    const fs::path out = dir / "out.bin";
    std::printf("native benchmark: %zu MiB in %s\n", mib, dir.c_str());

    Generate(plain, size);
    // A quarter of a whole number of MiB is a whole number of 64 KiB pieces, so this file equals
    // the first quarter of plain.bin.
    Generate(small, size / 4);
    auto t0 = std::chrono::steady_clock::now();
    // The time from t0 to t1 covers both files, although the line printed later shows only the
    // size of the larger archive.
    if (zstd_compress_file(plain.c_str(), zst.c_str(), 3) != 0 ||
        zstd_compress_file(small.c_str(), smallZst.c_str(), 3) != 0) {
        std::printf("zstd compression failed: %s\n", zstd_get_last_error());
        return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    if (lzma_compress_file(plain.c_str(), lzma.c_str(), size, 5, nullptr) != 0 ||
        lzma_compress_file(small.c_str(), smallLzma.c_str(), size / 4, 5, nullptr) != 0) {
        std::printf("lzma compression failed: %s\n", lzma_get_last_error());
        return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    std::printf("prepared: zstd %.1f MiB (level 3, %.1f s), lzma %.1f MiB (%.1f s, both files)\n",
                fs::file_size(zst) / 1048576.0, std::chrono::duration<double>(t1 - t0).count(),
                fs::file_size(lzma) / 1048576.0, std::chrono::duration<double>(t2 - t1).count());

    // An empty path means that the tool was not found. Its run is then skipped and its Sample
    // stays as constructed.
    const std::string xxhsum = FindTool("xxhsum"), zstd = FindTool("zstd"), xz = FindTool("xz");
    // Warm the page cache for every input.
    uint32_t hash = 0;
    // Hashing reads each file to its end, which brings it into memory; the hash itself is not
    // used. The small plain file is left out because no measurement reads it.
    for (const auto& f : {plain, zst, lzma, smallZst, smallLzma}) xxhash32_file(f.c_str(), &hash);

    std::printf("\nxxHash32 of %zu MiB\n", mib);
    const Sample hashOurs = Best([&] { uint32_t h = 0; return xxhash32_file(plain.c_str(), &h); });
    Row("xxhash32_file", size, hashOurs);
    Sample hashTool;
    if (!xxhsum.empty()) {
        hashTool = Best([&] { return Exec({xxhsum, "-H0", plain.string()}); });
        Row("xxhsum -H0", size, hashTool);
    }

    std::printf("\nZstandard decompression to %zu MiB\n", mib);
    const Sample zOurs = Best([&] { return zstd_decompress_file(zst.c_str(), out.c_str()); });
    Row("zstd_decompress_file", size, zOurs);
    // The same work on a quarter of the data. A peak that grows with the file would show as a
    // clear gap between this sample and the full one.
    const Sample zSmall = Best([&] { return zstd_decompress_file(smallZst.c_str(), out.c_str()); });
    Row("zstd_decompress_file (1/4 size)", size / 4, zSmall);
    Sample zTool;
    if (!zstd.empty()) {
        // With -c the tool writes to its standard output, so the target file is handed to Exec
        // separately instead of being a tool argument.
        zTool = Best([&] { return Exec({zstd, "-q", "-d", "-c", zst.string()}, out.string()); });
        Row("zstd -d", size, zTool);
    }

    std::printf("\nLZMA-alone decompression to %zu MiB\n", mib);
    const Sample lOurs = Best([&] { return lzma_decompress_file(lzma.c_str(), out.c_str(), nullptr); });
    Row("lzma_decompress_file", size, lOurs);
    const Sample lSmall = Best([&] { return lzma_decompress_file(smallLzma.c_str(), out.c_str(), nullptr); });
    Row("lzma_decompress_file (1/4 size)", size / 4, lSmall);
    Sample lTool;
    if (!xz.empty()) {
        lTool = Best([&] { return Exec({xz, "--format=lzma", "-d", "-c", lzma.string()}, out.string()); });
        Row("xz --format=lzma -d", size, lTool);
    }

    std::printf("\nTargets\n");
    Compare("xxHash32 vs xxhsum -H0", hashOurs, hashTool, 0.10);
    Compare("Zstandard vs zstd -d", zOurs, zTool, 0.10);
    // LZMA may lose 20 % against its tool, the other two only 10 %, so the targets are 80 % and 90
    // % of the tool's speed.
    Compare("LZMA vs xz --format=lzma -d", lOurs, lTool, 0.20);
    std::printf("  %-34s zstd %.1f / %.1f MiB, lzma %.1f / %.1f MiB (full / 1/4 size)\n",
                "decompression peak memory", zOurs.peakMiB, zSmall.peakMiB, lOurs.peakMiB,
                lSmall.peakMiB);

    // Only the generated files go; the folder stays, as it may be one the user named. A file that
    // does not exist is no error for remove.
    for (const auto& f : {plain, zst, lzma, small, smallZst, smallLzma, out}) fs::remove(f);
    return 0;
}
