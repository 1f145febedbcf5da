// Measures the delta module.
//  - Diff creation on several pairs, beside bsdiff, xdelta3 -9 and zstd --patch-from on the same
//    pair in the same run: diff size, time and peak memory, each the median of runs that take
//    turns with the tools'. Every diff we make is applied with hpatch_by_file and must give the
//    new file, and a diff made on one thread must be the same.
//    Pairs: the project's largest executable built at two commits, libnode.so.108 of two
//    versions of Debian's libnode108, the project's sources at the same commits (text), a
//    generated 64 MiB pair, and any given with --pair (prepare_pairs.sh fetches and builds the
//    real ones once into the pairs folder).
//  - Applying diffs to the generated pair: stored parts against copying the new file's bytes,
//    "lzma" parts against stored parts of the same covers, a new file that shares nothing with
//    old (one "lzma" part) against lzma_decompress_file of the same bytes, and a 256 MiB old
//    file whose blocks come out in reverse order against copying a file of that size.
// Every measurement runs in a child process of its own.
//
// Usage: hdiff_benchmark [--work DIR] [--pairs DIR] [--runs N] [--pair NAME OLD NEW]...
//                        [--generated-only] [--keep]
//   --work   scratch folder (default: a new folder in the system temp folder)
//   --pairs  where the real pairs are kept between runs (default: pairs/ beside this program)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MeasuredProcess.h"
#include "hdiff/hdiff_creator.h"
#include "hdiff/lzma_compress_plugin.h"
#include "hdiff/pack_uint.h"
#include "launcher_native.h"
#include "synthetic_pair.h"

namespace {

namespace fs = std::filesystem;
namespace h = launcher::native::hdiff;
using namespace launcher::benchmarks;
using launcher::benchmarks::hdiff::random_bytes;

constexpr size_t kMiB = 1048576;
constexpr size_t kGeneratedSize = 64 * kMiB;

struct file_pair {
    std::string name;
    std::string oldPath;
    std::string newPath;
};

// A file that cannot be opened and an empty file both come back as an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    uint8_t buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

// Failure ends the calling process with code 2: the whole benchmark when called from main's
// process, only the child when called inside a measurement. fclose is part of the check because
// buffered bytes may fail to reach the disk only then.
void write_file(const fs::path& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    // file_size returns the same value for every failure, so two missing files would seem equal in
    // size without the look at ea and eb.
    if (fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb) return false;
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<uint8_t> x(kMiB), y(kMiB);
    while (same) {
        const size_t n = std::fread(x.data(), 1, x.size(), fa);
        const size_t m = std::fread(y.data(), 1, y.size(), fb);
        if (n != m || std::memcmp(x.data(), y.data(), n) != 0) same = false;
        // The sizes matched, so both files reach their end in the same round, and a read of 0
        // bytes there ends the loop with same still true.
        if (n == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// Wraps a string in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Puts a comma wherever the number of digits still to come is a multiple of three: 67108864 has 6
// digits left after "67" and 3 after "108", giving 67,108,864.
std::string grouped(uint64_t v) {
    std::string digits = std::to_string(v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The real pairs, fetched and built once by the preparation script.
std::vector<file_pair> prepare_real_pairs(const fs::path& pairsDir) {
    // The shell splits this command into words, so each path is quoted to survive spaces.
    const std::string command = "bash " + quoted(HDIFF_BENCHMARK_SOURCE_DIR "/benchmarks/hdiff/prepare_pairs.sh") +
                                " " + quoted(pairsDir.string()) + " " + quoted(HDIFF_BENCHMARK_SOURCE_DIR);
    std::printf("preparing the real pairs in %s (log: prepare.log there)\n", pairsDir.c_str());
    std::fflush(stdout);
    std::vector<file_pair> pairs;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return pairs;
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // The script prints one pair a line as name, old path and new path with tabs between.
        // Without a first tab, a + 1 wraps round to 0, which is harmless because the next check
        // drops the line; other output of the script is skipped the same way.
        const size_t a = s.find('\t'), b = s.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        pairs.push_back({s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)});
    }
    if (pclose(p) != 0) std::printf("  preparation failed; going on with the pairs it made\n");
    return pairs;
}

struct tool {
    std::string name;
    std::string label;  // in the summary table
    std::function<int(const file_pair&, const std::string& out)> run;
};

// zstd's window must reach over old and new.
int zstd_window_log(const file_pair& p) {
    // The result is the smallest power of two that holds both files, kept within 27 to 31. Two 10
    // MiB files need 25 and get 27; a total of 3 GiB would need 32 and gets 31.
    const double total = static_cast<double>(fs::file_size(p.oldPath) + fs::file_size(p.newPath));
    return std::clamp(static_cast<int>(std::ceil(std::log2(total))), 27, 31);
}

std::vector<tool> creation_tools() {
    std::vector<tool> tools;
    // Our creator must stay at index 0: measure_creation and print_summary take that entry as the
    // base of the ratios, and its output is the diff that gets applied and compared.
    tools.push_back({"hdiff_create_diff", "ours", [](const file_pair& p, const std::string& out) {
                         return hdiff_create_diff(p.oldPath.c_str(), p.newPath.c_str(), out.c_str());
                     }});
    // A tool that is not found is left out of the list, and so out of the tables. The lambda
    // copies the path because it outlives this if statement.
    if (const std::string bsdiff = FindTool("bsdiff"); !bsdiff.empty())
        tools.push_back({"bsdiff", "bsdiff", [bsdiff](const file_pair& p, const std::string& out) {
                             return Exec({bsdiff, p.oldPath, p.newPath, out});
                         }});
    if (const std::string xdelta3 = FindTool("xdelta3"); !xdelta3.empty())
        tools.push_back({"xdelta3 -9", "xdelta3 -9", [xdelta3](const file_pair& p, const std::string& out) {
                             // The rounds write to the same output path again, so overwriting must
                             // be forced with -f, here and for zstd.
                             return Exec({xdelta3, "-9", "-f", "-e", "-s", p.oldPath, p.newPath, out});
                         }});
    if (const std::string zstd = FindTool("zstd"); !zstd.empty())
        tools.push_back({"zstd --patch-from --ultra -22 --long", "zstd -22", [zstd](const file_pair& p, const std::string& out) {
                             return Exec({zstd, "-q", "-f", "--patch-from=" + p.oldPath, "--ultra", "-22",
                                          "--long=" + std::to_string(zstd_window_log(p)), p.newPath, "-o", out});
                         }});
    return tools;
}

// Makes the diff with the creator in memory on the given number of threads.
int create_on_threads(const file_pair& p, const std::string& out, unsigned threads) {
    // The result must match hdiff_create_diff byte for byte, so this has to use the same
    // compressor. The creator takes the new data before the old, the reverse of the file
    // functions.
    const std::vector<uint8_t> oldData = read_file(p.oldPath), newData = read_file(p.newPath);
    std::vector<uint8_t> diff;
    h::create_compressed_diff(newData.data(), newData.size(), oldData.data(), oldData.size(), diff,
                              &h::lzma_compress_plugin, threads);
    write_file(out, diff);
    return 0;
}

// names, sizes and medians run in parallel, indexed as the tool list. A failed tool keeps its
// place with size 0, so the columns of the summary stay aligned.
struct pair_result {
    file_pair pair;
    uint64_t oldSize = 0, newSize = 0;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    std::vector<Sample> medians;
    bool applies = false;
    bool threadFree = false;
};

// Times each tool on one pair, prints the table, then checks our diff in two ways: applied to old
// it must give new, and made on one thread it must be the same file. The checks come after the
// timed rounds and do not enter the medians.
pair_result measure_creation(const file_pair& p, const std::vector<tool>& tools, const fs::path& dir, int runs) {
    pair_result r;
    r.pair = p;
    r.oldSize = fs::file_size(p.oldPath);
    r.newSize = fs::file_size(p.newPath);
    std::printf("\n%s\n  old %s bytes, new %s bytes\n", p.name.c_str(), grouped(r.oldSize).c_str(),
                grouped(r.newSize).c_str());
    std::vector<std::vector<Sample>> samples(tools.size());
    std::vector<std::string> outs;
    for (size_t t = 0; t < tools.size(); ++t) outs.push_back((dir / ("diff." + std::to_string(t))).string());
    // The rounds are the outer loop so that the tools take turns: with two tools and three runs
    // the order is 0 1 0 1 0 1. A slow spell of the machine then falls on all of them and not on
    // the runs of one.
    for (int round = 0; round < runs; ++round)
        for (size_t t = 0; t < tools.size(); ++t) samples[t].push_back(Measure([&] { return tools[t].run(p, outs[t]); }));

    std::printf("  %-38s %12s %9s %9s %9s\n", "tool", "diff bytes", "vs ours", "seconds", "peak MiB");
    uint64_t ours = 0;
    for (size_t t = 0; t < tools.size(); ++t) {
        const Sample m = Median(samples[t]);
        std::error_code ec;
        // Each run overwrites the one before, so this is the size of the last round's diff.
        const uint64_t size = m.ok ? fs::file_size(outs[t], ec) : 0;
        // Has to be set at index 0 before the first ratio is printed. If our own run failed it
        // stays 0, and the ratios of the others are printed as 0.000.
        if (t == 0) ours = size;
        r.names.push_back(tools[t].label);
        r.sizes.push_back(size);
        r.medians.push_back(m);
        if (!m.ok) {
            std::printf("  %-38s FAILED\n", tools[t].name.c_str());
            continue;
        }
        std::printf("  %-38s %12s %9.3f %9.2f %9.1f\n", tools[t].name.c_str(), grouped(size).c_str(),
                    ours != 0 ? static_cast<double>(size) / static_cast<double>(ours) : 0.0, m.seconds, m.peakMiB);
    }

    const std::string patched = (dir / "patched").string(), single = (dir / "single-thread.hdiff").string();
    // The patcher runs in a child, which can hand back its result only through the file, so the
    // comparison is done here, and only if the patcher succeeded.
    r.applies = Measure([&] { return hpatch_by_file(p.oldPath.c_str(), outs[0].c_str(), patched.c_str()); }).ok &&
                same_file(patched, p.newPath);
    r.threadFree = Measure([&] { return create_on_threads(p, single, 1); }).ok && same_file(single, outs[0]);
    // The peak is turned back into bytes first: 256 MiB of peak for two files of 64 MiB gives
    // 2.00.
    const double peakRatio = r.medians[0].peakMiB * kMiB / static_cast<double>(r.oldSize + r.newSize);
    std::printf("  ours: applies with hpatch_by_file to the new file: %s; same diff on one thread: %s;\n"
                "        peak memory %.2f x (old + new)\n",
                r.applies ? "yes" : "NO", r.threadFree ? "yes" : "NO", peakRatio);
    std::error_code ec;
    // The next pair uses the same file names, so a leftover diff could be taken for the result of
    // a run that made none. Errors are ignored because a failed run may have left nothing to
    // remove.
    for (const auto& o : outs) fs::remove(o, ec);
    fs::remove(patched, ec);
    fs::remove(single, ec);
    return r;
}

// The table for the closing notes: sizes with their ratio to ours, then times.
void print_summary(const std::vector<pair_result>& results, int runs) {
    if (results.empty()) return;
    // The header comes from the first result; it fits the others because main measures all pairs
    // with the same tool list.
    const auto& names = results.front().names;
    std::printf("\nsummary: diff bytes (size / ours), seconds, median of %d runs\n\n| pair | old, new bytes |", runs);
    for (const auto& n : names) std::printf(" %s |", n.c_str());
    for (const auto& n : names) std::printf(" %s s |", n.c_str());
    std::printf(" ours peak MiB |\n|---|---|");
    // One column of sizes and one of seconds for each tool, plus one for our peak: 9 for four
    // tools. The pair and byte columns were ruled off just above.
    for (size_t i = 0; i < 2 * names.size() + 1; ++i) std::printf("---|");
    std::printf("\n");
    for (const auto& r : results) {
        std::printf("| %s | %s, %s |", r.pair.name.c_str(), grouped(r.oldSize).c_str(), grouped(r.newSize).c_str());
        // Our own size is printed without a ratio. The divisor is raised to at least 1, so a
        // failed run of ours, with size 0, does not divide by zero.
        for (size_t t = 0; t < r.sizes.size(); ++t) {
            if (!r.medians[t].ok)
                std::printf(" failed |");
            else if (t == 0)
                std::printf(" %s |", grouped(r.sizes[t]).c_str());
            else
                std::printf(" %s (%.2f) |", grouped(r.sizes[t]).c_str(),
                            static_cast<double>(r.sizes[t]) / static_cast<double>(std::max<uint64_t>(1, r.sizes[0])));
        }
        // The format for a failed run has no place for the seconds; printf ignores the spare
        // argument.
        for (const auto& m : r.medians) std::printf(m.ok ? " %.2f |" : " - |", m.seconds);
        std::printf(" %.0f |\n", r.medians[0].peakMiB);
    }
}

// A hand-made diff whose new file is old's 1 MiB blocks in reverse order: old is larger than
// the 128 MiB cache, so the patcher keeps only some of its blocks.
std::vector<uint8_t> reversed_blocks_diff(uint64_t size, uint64_t block) {
    // size has to be a multiple of block, since a remainder would be covered by no block.
    const uint64_t count = size / block;
    std::vector<uint8_t> covers, ctrl;
    uint64_t lastOldEnd = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // New block i comes from old block count - 1 - i. With 256 blocks of 1 MiB the first cover
        // starts at 255 MiB in old and the last one at 0.
        const uint64_t oldPos = (count - 1 - i) * block;
        // Positions are stored as the distance from the end of the previous cover, with a one-bit
        // tag for the direction. The first is 255 MiB forward from 0; the second goes from 256 MiB
        // back to 254 MiB, so 2 MiB with tag 1, as do all after it.
        if (oldPos >= lastOldEnd)
            h::pack_uint_with_tag(covers, oldPos - lastOldEnd, 0, 1);
        else
            h::pack_uint_with_tag(covers, lastOldEnd - oldPos, 1, 1);
        // The gap to the previous cover in the new file is 0, because the covers follow one
        // another and leave no new bytes between them.
        h::pack_uint(covers, 0);
        h::pack_uint(covers, block);
        lastOldEnd = oldPos + block;
    }
    // A single run over the whole new file, stored as its length minus one with a two-bit tag of
    // 0: nothing is added to the bytes copied from old.
    h::pack_uint_with_tag(ctrl, size - 1, 0, 2);
    std::vector<uint8_t> diff = {'H', 'D', 'I', 'F', 'F', '1', '3', '&', 0};
    // The order is fixed by the format: new size, old size, number of covers, then four pairs of a
    // part's size and its compressed size. A compressed size of 0 marks a part stored as it is.
    // The last two parts are empty.
    for (uint64_t v : {size, size, count, uint64_t(covers.size()), uint64_t(0), uint64_t(ctrl.size()),
                       uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0)})
        h::pack_uint(diff, v);
    // The parts follow in the order in which their sizes were listed.
    diff.insert(diff.end(), covers.begin(), covers.end());
    diff.insert(diff.end(), ctrl.begin(), ctrl.end());
    return diff;
}

// Reads the output from front to back while seeking backwards through old: output block 0 is held
// against the last block of old. The size check comes first because the loop would not notice
// extra bytes after the last block.
bool is_reversed_blocks(const fs::path& out, const fs::path& old, uint64_t size, uint64_t block) {
    FILE* fo = std::fopen(out.c_str(), "rb");
    FILE* fi = std::fopen(old.c_str(), "rb");
    std::error_code ec;
    bool same = fo != nullptr && fi != nullptr && fs::file_size(out, ec) == size;
    std::vector<uint8_t> x(block), y(block);
    for (uint64_t i = 0; same && i < size / block; ++i) {
        same = std::fread(x.data(), 1, block, fo) == block &&
               fseeko(fi, static_cast<off_t>((size / block - 1 - i) * block), SEEK_SET) == 0 &&
               std::fread(y.data(), 1, block, fi) == block && x == y;
    }
    if (fo) std::fclose(fo);
    if (fi) std::fclose(fi);
    return same;
}

// The plain copy is a baseline for the patcher. It overwrites because each round writes to the
// same path, and returns 0 on success as the library's functions do.
int copy_file(const char* from, const char* to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) ? 0 : -1;
}

// Passing no compressor makes the creator store the parts as they are, so applying this diff
// measures the patcher without decompression.
int create_stored(const std::string& oldPath, const std::string& newPath, const std::string& out) {
    const std::vector<uint8_t> oldData = read_file(oldPath), newData = read_file(newPath);
    std::vector<uint8_t> diff;
    h::create_compressed_diff(newData.data(), newData.size(), oldData.data(), oldData.size(), diff, nullptr);
    write_file(out, diff);
    return 0;
}

// These are megabytes of 1000000 bytes, while the peaks are in MiB: 67108864 bytes in 0.1 s is
// 671.1 MB/s.
double mbps(size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

void report(const char* what, const Sample& m, size_t bytes) {
    if (!m.ok) {
        std::printf("  %-46s FAILED\n", what);
        return;
    }
    std::printf("  %-46s %8.3f s %9.1f MB/s   peak %7.1f MiB\n", what, m.seconds, mbps(bytes, m.seconds), m.peakMiB);
}

// Compares throughputs, so above 100 % means ours is faster. With equal byte counts, 0.20 s
// against a base of 0.12 s gives 60 %, which meets a target of 0.5. A target of 0 prints the ratio
// without a verdict.
void ratio(const char* what, const Sample& ours, const Sample& base, size_t oursBytes, size_t baseBytes,
           double target) {
    if (!ours.ok || !base.ok) {
        std::printf("  %-50s no comparison\n", what);
        return;
    }
    const double r = mbps(oursBytes, ours.seconds) / mbps(baseBytes, base.seconds);
    if (target > 0)
        std::printf("  %-50s %5.0f %%  (target >= %.0f %%) %s\n", what, 100 * r, 100 * target,
                    r >= target ? "met" : "MISSED");
    else
        std::printf("  %-50s %5.0f %%\n", what, 100 * r);
}

// Applying diffs to the generated pair; the lzma-parts diff is the one hdiff_create_diff made.
bool measure_apply(const fs::path& dir, const file_pair& generated, random_bytes& rng) {
    auto path = [&](const char* name) { return (dir / name).string(); };
    const std::string lzmaDiff = path("generated-lzma.hdiff");
    std::printf("\napplying diffs to the generated pair (median of 5 rounds, taking turns)\n");
    // measure_creation deletes its diffs when it is done, so the diff for the generated pair is
    // made again here.
    if (!Measure([&] { return hdiff_create_diff(generated.oldPath.c_str(), generated.newPath.c_str(), lzmaDiff.c_str()); }).ok ||
        !Measure([&] { return create_stored(generated.oldPath, generated.newPath, path("generated-raw.hdiff")); }).ok) {
        std::printf("  creating the diffs failed\n");
        return false;
    }
    // A new file that shares nothing with old: all of it comes out of one "lzma" part. The
    // baseline is the same text as an LZMA-alone file.
    {
        // The text and the large old file live in scopes of their own, so their memory is released
        // before the timed children are started.
        const std::vector<uint8_t> text = launcher::benchmarks::hdiff::make_text(kGeneratedSize, rng);
        write_file(path("text.bin"), text);
    }
    if (!Measure([&] { return hdiff_create_diff(generated.oldPath.c_str(), path("text.bin").c_str(), path("text.hdiff").c_str()); }).ok ||
        !Measure([&] { return lzma_compress_file(path("text.bin").c_str(), path("text.lzma").c_str(), kGeneratedSize, 5, nullptr); }).ok) {
        std::printf("  creating the replaced-file diff or its baseline failed\n");
        return false;
    }
    constexpr uint64_t kLargeSize = 256 * kMiB;
    {
        std::vector<uint8_t> large(kLargeSize);
        rng.fill(large.data(), large.size());
        write_file(path("large-old.bin"), large);
        write_file(path("large.hdiff"), reversed_blocks_diff(kLargeSize, kMiB));
    }

    // The reports and ratios below pick results by position in this list, so a new operation
    // belongs at the end, or the indexes must move with it. The lambdas hold references to path,
    // lzmaDiff and the parameters, which is fine while they are called within this function.
    const std::vector<std::function<int()>> ops = {
        [&] { return copy_file(generated.newPath.c_str(), path("copy.bin").c_str()); },
        [&] { return hpatch_by_file(generated.oldPath.c_str(), path("generated-raw.hdiff").c_str(), path("out-raw.bin").c_str()); },
        [&] { return hpatch_by_file(generated.oldPath.c_str(), lzmaDiff.c_str(), path("out-lzma.bin").c_str()); },
        [&] { return hpatch_by_file(generated.oldPath.c_str(), path("text.hdiff").c_str(), path("out-text.bin").c_str()); },
        [&] { return lzma_decompress_file(path("text.lzma").c_str(), path("out-untext.bin").c_str(), nullptr); },
        [&] { return copy_file(path("large-old.bin").c_str(), path("copy-large.bin").c_str()); },
        [&] { return hpatch_by_file(path("large-old.bin").c_str(), path("large.hdiff").c_str(), path("out-large.bin").c_str()); },
    };
    std::vector<std::vector<Sample>> samples(ops.size());
    for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < ops.size(); ++i) samples[i].push_back(Measure(ops[i]));
    std::vector<Sample> m;
    for (const auto& s : samples) m.push_back(Median(s));
    const size_t newSize = fs::file_size(generated.newPath);
    report("copy of the new file's bytes", m[0], newSize);
    report("hpatch_by_file, stored parts", m[1], newSize);
    report("hpatch_by_file, lzma parts (same covers)", m[2], newSize);
    report("hpatch_by_file, replaced (one lzma part)", m[3], kGeneratedSize);
    report("lzma_decompress_file of the same text", m[4], kGeneratedSize);
    report("copy of a 256 MiB file", m[5], kLargeSize);
    report("hpatch_by_file, 256 MiB old, blocks reversed", m[6], kLargeSize);

    // The patch operations each write to a file of their own, so the outputs of the last round are
    // all still there to be checked, outside the timed part.
    const bool rawOk = same_file(path("out-raw.bin"), generated.newPath);
    const bool lzOk = same_file(path("out-lzma.bin"), generated.newPath);
    const bool textOk = same_file(path("out-text.bin"), path("text.bin"));
    const bool largeOk = is_reversed_blocks(path("out-large.bin"), path("large-old.bin"), kLargeSize, kMiB);
    std::printf("  outputs as expected: stored %s, lzma %s, replaced %s, 256 MiB %s\n", rawOk ? "yes" : "NO",
                lzOk ? "yes" : "NO", textOk ? "yes" : "NO", largeOk ? "yes" : "NO");
    std::printf("  throughput against the baseline of the same output:\n");
    ratio("stored parts / copy of the new file", m[1], m[0], newSize, newSize, 0.5);
    ratio("lzma parts / stored parts of the same covers", m[2], m[1], newSize, newSize, 0);
    ratio("replaced / lzma_decompress_file of the same text", m[3], m[4], kGeneratedSize, kGeneratedSize, 0.8);
    ratio("256 MiB blocks reversed / copy of 256 MiB", m[6], m[5], kLargeSize, kLargeSize, 0);
    return rawOk && lzOk && textOk && largeOk;
}

// Follows the link to the running program, so the default pairs folder does not depend on where
// the program is started. If the link cannot be read, the current folder is used.
fs::path program_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work;
    fs::path pairsDir = program_folder() / "pairs";
    int runs = 3;
    bool keep = false, generatedOnly = false;
    std::vector<file_pair> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option whose value is missing fails its test and falls through to the usage text;
        // --pair needs three more arguments.
        if (a == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (a == "--pairs" && i + 1 < argc) {
            pairsDir = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number. At least one run is needed to have a
            // sample to take the median of.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--pair" && i + 3 < argc) {
            extra.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
            i += 3;
        } else if (a == "--generated-only") {
            generatedOnly = true;
        } else if (a == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: hdiff_benchmark [--work DIR] [--pairs DIR] [--runs N] [--pair NAME OLD NEW]... "
                         "[--generated-only] [--keep]\n");
            return 2;
        }
    }
    // The folder given with --work is only the parent. A new folder is made inside it, so the
    // removal at the end does not touch anything else kept there.
    const fs::path base = work.empty() ? fs::temp_directory_path() : work;
    fs::create_directories(base);
    std::string templ = (base / "hdiff-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir may be
    // taken from templ only afterwards.
    if (mkdtemp(templ.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a folder in %s\n", base.c_str());
        return 1;
    }
    const fs::path dir = templ;
    std::printf("hdiff benchmark in %s, %ld hardware threads\n", dir.c_str(), sysconf(_SC_NPROCESSORS_ONLN));

    // The fixed seed makes the generated files the same in each run. This one generator is also
    // passed on to measure_apply, so an added or reordered draw changes all the data made after
    // it.
    random_bytes rng{0x9E3779B97F4A7C15ull};
    const file_pair generated{"generated 64 MiB, 3,000 edits", (dir / "old.bin").string(),
                              (dir / "new.bin").string()};
    {
        // Made and dropped before any measurement: a forked child starts with this process's pages.
        const std::vector<uint8_t> oldData = launcher::benchmarks::hdiff::make_archive(kGeneratedSize, rng);
        write_file(generated.oldPath, oldData);
        write_file(generated.newPath, launcher::benchmarks::hdiff::make_edited(oldData, rng));
    }
    std::vector<file_pair> pairs;
    if (!generatedOnly) pairs = prepare_real_pairs(pairsDir);
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    pairs.push_back(generated);

    const std::vector<tool> tools = creation_tools();
    std::printf("diff creation (median of %d runs taking turns with the tools; each run a process of its own)\n", runs);
    std::vector<pair_result> results;
    bool ok = true;
    for (const auto& p : pairs) {
        results.push_back(measure_creation(p, tools, dir, runs));
        // Only our own diffs decide the outcome; a failure of another tool is shown in the tables
        // but leaves the exit code alone.
        ok = ok && results.back().applies && results.back().threadFree;
    }
    print_summary(results, runs);
    // The call stands left of && so that the patcher is still measured when an earlier check has
    // failed.
    ok = measure_apply(dir, generated, rng) && ok;

    std::error_code ec;
    if (!keep) fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
