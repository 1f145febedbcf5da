// Measures the delta module on a generated pair of 64 MiB:
//  - applying a diff with stored parts against copying the new file's bytes;
//  - applying a diff with "lzma" parts against lzma_decompress_file of the same amount of data,
//    both for the edited pair and for a new file that shares nothing with old (all of it in
//    one "lzma" new-data part);
//  - creating the diff (time and size).
// Each apply and baseline runs in a child process of its own, which reports its time and
// peak memory.
//
// Usage: hdiff_benchmark [work folder] [--keep]   (default: the system temp folder; --keep
// leaves the generated files there)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hdiff/hdiff_creator.h"
#include "hdiff/pack_uint.h"
#include "launcher_native.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr size_t kMiB = 1048576;
constexpr size_t kSize = 64 * kMiB;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

void fill_random(uint8_t* p, size_t n, Rng& rng) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t v = rng.next();
        std::memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(rng.next());
}

// Old: blocks of random bytes (some repeated, as in game archives with shared assets).
std::vector<uint8_t> make_old(Rng& rng) {
    std::vector<uint8_t> old(kSize);
    constexpr size_t kBlock = 64 * 1024;
    for (size_t at = 0; at < kSize; at += kBlock) {
        if (at >= 16 * kBlock && rng.next() % 16 == 0) {
            const size_t from = (rng.next() % (at / kBlock)) * kBlock;
            std::memcpy(old.data() + at, old.data() + from, kBlock);
        } else {
            fill_random(old.data() + at, kBlock, rng);
        }
    }
    return old;
}

// New: old with 3,000 scattered edits (overwrites, insertions and deletions of up to 4 KiB).
std::vector<uint8_t> make_new(const std::vector<uint8_t>& old, Rng& rng) {
    std::vector<uint8_t> out;
    out.reserve(old.size() + kMiB);
    size_t at = 0;
    const size_t edits = 3000;
    const size_t step = old.size() / edits;
    for (size_t e = 0; e < edits && at < old.size(); ++e) {
        const size_t keep = std::min(old.size() - at, step / 2 + rng.next() % step);
        out.insert(out.end(), old.begin() + static_cast<long>(at), old.begin() + static_cast<long>(at + keep));
        at += keep;
        const size_t length = 1 + rng.next() % 4096;
        std::vector<uint8_t> fresh(length);
        fill_random(fresh.data(), length, rng);
        switch (rng.next() % 3) {
        case 0:  // overwrite
            out.insert(out.end(), fresh.begin(), fresh.end());
            at = std::min(old.size(), at + length);
            break;
        case 1:  // insertion
            out.insert(out.end(), fresh.begin(), fresh.end());
            break;
        default:  // deletion
            at = std::min(old.size(), at + length);
            break;
        }
    }
    out.insert(out.end(), old.begin() + static_cast<long>(at), old.end());
    return out;
}

// Word text: compresses with LZMA about as well as game data does.
std::vector<uint8_t> make_text(size_t size, Rng& rng) {
    static const char* const kWords[] = {"texture", "model", "sound", "level", "script", "shader",
                                         "player", "quest", "item", "skill", "map", "npc",
                                         "dialog", "effect", "armor", "weapon"};
    std::vector<uint8_t> text;
    text.reserve(size + 64);
    while (text.size() < size) {
        const uint64_t r = rng.next();
        const std::string word = std::string(kWords[r % 16]) + std::to_string((r >> 8) % 1000);
        text.insert(text.end(), word.begin(), word.end());
        text.push_back((r >> 20) % 11 == 0 ? '\n' : ' ');
    }
    text.resize(size);
    return text;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<uint8_t> x(kMiB), y(kMiB);
    while (same) {
        const size_t n = std::fread(x.data(), 1, x.size(), fa);
        const size_t m = std::fread(y.data(), 1, y.size(), fb);
        if (n != m || std::memcmp(x.data(), y.data(), n) != 0) same = false;
        if (n == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// A hand-made diff whose new file is old's 1 MiB blocks in reverse order: old is larger than
// the 128 MiB cache, so the patcher keeps only some of its blocks.
std::vector<uint8_t> reversed_blocks_diff(uint64_t size, uint64_t block) {
    namespace h = launcher::native::hdiff;
    const uint64_t count = size / block;
    std::vector<uint8_t> covers, ctrl;
    uint64_t lastOldEnd = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t oldPos = (count - 1 - i) * block;
        if (oldPos >= lastOldEnd)
            h::pack_uint_with_tag(covers, oldPos - lastOldEnd, 0, 1);
        else
            h::pack_uint_with_tag(covers, lastOldEnd - oldPos, 1, 1);
        h::pack_uint(covers, 0);
        h::pack_uint(covers, block);
        lastOldEnd = oldPos + block;
    }
    h::pack_uint_with_tag(ctrl, size - 1, 0, 2);
    std::vector<uint8_t> diff = {'H', 'D', 'I', 'F', 'F', '1', '3', '&', 0};
    for (uint64_t v : {size, size, count, uint64_t(covers.size()), uint64_t(0), uint64_t(ctrl.size()),
                       uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0)})
        h::pack_uint(diff, v);
    diff.insert(diff.end(), covers.begin(), covers.end());
    diff.insert(diff.end(), ctrl.begin(), ctrl.end());
    return diff;
}

bool is_reversed_blocks(const fs::path& out, const fs::path& old, uint64_t size, uint64_t block) {
    FILE* fo = std::fopen(out.c_str(), "rb");
    FILE* fi = std::fopen(old.c_str(), "rb");
    bool same = fo != nullptr && fi != nullptr && fs::file_size(out) == size;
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

// ---- child side: one measured operation, then "<seconds> <peak KiB> <result>" on stdout ----

int copy_file(const char* from, const char* to) {
    FILE* in = std::fopen(from, "rb");
    FILE* out = std::fopen(to, "wb");
    if (in == nullptr || out == nullptr) return -1;
    std::vector<uint8_t> buffer(kMiB);
    size_t n = 0;
    int result = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) != 0)
        if (std::fwrite(buffer.data(), 1, n, out) != n) result = -1;
    std::fclose(in);
    if (std::fclose(out) != 0) result = -1;
    return result;
}

int child_main(int argc, char** argv) {
    const std::string op = argv[1];
    const auto start = Clock::now();
    int result = -100;
    if (op == "--apply" && argc == 5) result = hpatch_by_file(argv[2], argv[3], argv[4]);
    if (op == "--copy" && argc == 4) result = copy_file(argv[2], argv[3]);
    if (op == "--unlzma" && argc == 4) result = lzma_decompress_file(argv[2], argv[3], nullptr);
    const double elapsed = seconds_since(start);
    // The high-water mark of this process image (ru_maxrss would carry the parent's over exec).
    long peakKiB = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "VmHWM: %ld kB", &peakKiB) == 1) break;
        std::fclose(status);
    }
    std::printf("%.6f %ld %d\n", elapsed, peakKiB, result);
    return 0;
}

struct Measured {
    double seconds = 0;
    long peakKiB = 0;
    int result = -100;
};

Measured run_child(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        std::string self = "hdiff_benchmark";
        argv.push_back(self.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char text[256] = {};
    size_t got = 0;
    ssize_t n = 0;
    while (got + 1 < sizeof text && (n = read(pipeFds[0], text + got, sizeof text - 1 - got)) > 0) got += static_cast<size_t>(n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Measured m;
    if (std::sscanf(text, "%lf %ld %d", &m.seconds, &m.peakKiB, &m.result) != 3) m.result = -101;
    return m;
}

// Runs every operation once per round, rounds interleaved so that all of them see the same
// machine load; keeps each one's best time (the file system cache warms up after the first).
std::vector<Measured> best_of_rounds(const std::vector<std::vector<std::string>>& ops, int rounds) {
    std::vector<Measured> best(ops.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < ops.size(); ++i) {
            const Measured m = run_child(ops[i]);
            if (m.result != 0) {
                best[i].result = m.result;
                continue;
            }
            if (r == 0 || m.seconds < best[i].seconds) best[i].seconds = m.seconds;
            best[i].peakKiB = std::max(best[i].peakKiB, m.peakKiB);
            if (r == 0) best[i].result = 0;
        }
    }
    return best;
}

double mbps(size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

void report(const char* what, const Measured& m, size_t bytes) {
    if (m.result != 0) {
        std::printf("  %-44s FAILED (%d)\n", what, m.result);
        return;
    }
    std::printf("  %-44s %8.3f s %9.1f MB/s   peak %7.1f MiB\n", what, m.seconds, mbps(bytes, m.seconds),
                static_cast<double>(m.peakKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) return child_main(argc, argv);

    const bool keep = argc >= 3 && std::strcmp(argv[2], "--keep") == 0;
    const fs::path base = argc >= 2 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string templ = (base / "hdiff-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a folder in %s\n", base.c_str());
        return 1;
    }
    const fs::path dir = templ;
    auto path = [&](const char* name) { return (dir / name).string(); };
    std::printf("hdiff benchmark in %s, %u hardware threads\n", dir.c_str(), std::thread::hardware_concurrency());

    Rng rng{0x9E3779B97F4A7C15ull};
    std::vector<uint8_t> oldData = make_old(rng);
    std::vector<uint8_t> newData = make_new(oldData, rng);
    const size_t newSize = newData.size();
    write_file(path("old.bin"), oldData);
    write_file(path("new.bin"), newData);
    std::printf("pair: old %zu bytes, new %zu bytes\n\n", oldData.size(), newSize);

    // Diff with "lzma" parts through the entry point.
    auto start = Clock::now();
    const int created = hdiff_create_diff(path("old.bin").c_str(), path("new.bin").c_str(), path("lzma.hdiff").c_str());
    const double createSeconds = seconds_since(start);
    if (created != 0) {
        std::printf("hdiff_create_diff failed: %d %s\n", created, hpatch_get_last_error());
        return 1;
    }
    std::printf("create (lzma parts):   %.2f s, diff %ju bytes\n", createSeconds,
                static_cast<uintmax_t>(fs::file_size(path("lzma.hdiff"))));

    // The same covers with every part stored.
    {
        std::vector<uint8_t> raw;
        start = Clock::now();
        launcher::native::hdiff::create_compressed_diff(newData.data(), newData.size(), oldData.data(),
                                                        oldData.size(), raw, nullptr);
        std::printf("create (stored parts): %.2f s, diff %zu bytes\n\n", seconds_since(start), raw.size());
        write_file(path("raw.hdiff"), raw);
    }

    // A new file that shares nothing with old: all of it comes out of one "lzma" part.
    const std::vector<uint8_t> text = make_text(kSize, rng);
    write_file(path("text.bin"), text);
    start = Clock::now();
    if (hdiff_create_diff(path("old.bin").c_str(), path("text.bin").c_str(), path("text.hdiff").c_str()) != 0) {
        std::printf("hdiff_create_diff (replaced) failed: %s\n", hpatch_get_last_error());
        return 1;
    }
    std::printf("create (replaced, lzma): %.2f s, diff %ju bytes\n", seconds_since(start),
                static_cast<uintmax_t>(fs::file_size(path("text.hdiff"))));
    // The LZMA baseline: the same text as an LZMA-alone file, 64 MiB of output like the pair's new
    // file (text decodes faster than random bytes, so it is the stricter measure).
    start = Clock::now();
    const int packedText = lzma_compress_file(path("text.bin").c_str(), path("text.lzma").c_str(), text.size(), 5, nullptr);
    std::printf("lzma_compress_file of the baseline: %.2f s (%d)\n\n", seconds_since(start), packedText);
    std::vector<uint8_t>().swap(oldData);
    std::vector<uint8_t>().swap(newData);

    constexpr uint64_t kLargeSize = 256 * kMiB;
    {
        std::vector<uint8_t> large(kLargeSize);
        fill_random(large.data(), large.size(), rng);
        write_file(path("large-old.bin"), large);
        write_file(path("large.hdiff"), reversed_blocks_diff(kLargeSize, kMiB));
    }

    std::printf("apply (best of 5 interleaved rounds, each run a process of its own):\n");
    const std::vector<Measured> results = best_of_rounds(
        {{"--copy", path("new.bin"), path("copy.bin")},
         {"--apply", path("old.bin"), path("raw.hdiff"), path("out-raw.bin")},
         {"--apply", path("old.bin"), path("lzma.hdiff"), path("out-lzma.bin")},
         {"--apply", path("old.bin"), path("text.hdiff"), path("out-text.bin")},
         {"--unlzma", path("text.lzma"), path("out-untext.bin")},
         {"--copy", path("large-old.bin"), path("copy-large.bin")},
         {"--apply", path("large-old.bin"), path("large.hdiff"), path("out-large.bin")}},
        5);
    const Measured& copy = results[0];
    const Measured& raw = results[1];
    const Measured& lz = results[2];
    const Measured& textApply = results[3];
    const Measured& textUnlz = results[4];
    const Measured& largeCopy = results[5];
    const Measured& large = results[6];
    report("copy of the new file's bytes", copy, newSize);
    report("hpatch_by_file, stored parts", raw, newSize);
    report("hpatch_by_file, lzma parts", lz, newSize);
    report("hpatch_by_file, replaced (one lzma part)", textApply, text.size());
    report("lzma_decompress_file, 64 MiB of text", textUnlz, text.size());
    report("copy of a 256 MiB file", largeCopy, kLargeSize);
    report("hpatch_by_file, 256 MiB old, blocks reversed", large, kLargeSize);

    const bool rawOk = same_file(path("out-raw.bin"), path("new.bin"));
    const bool lzOk = same_file(path("out-lzma.bin"), path("new.bin"));
    const bool textOk = same_file(path("out-text.bin"), path("text.bin"));
    const bool largeOk = is_reversed_blocks(path("out-large.bin"), path("large-old.bin"), kLargeSize, kMiB);
    std::printf("\noutputs equal to new: stored %s, lzma %s, replaced %s, 256 MiB %s\n", rawOk ? "yes" : "NO",
                lzOk ? "yes" : "NO", textOk ? "yes" : "NO", largeOk ? "yes" : "NO");
    std::printf("targets:\n");
    const double copyRate = mbps(newSize, copy.seconds), rawRate = mbps(newSize, raw.seconds);
    const double lzRate = mbps(newSize, lz.seconds), unlzRate = mbps(text.size(), textUnlz.seconds);
    const double textRate = mbps(text.size(), textApply.seconds);
    std::printf("  stored parts >= 50%% of copy:              %5.0f%%  %s\n", 100 * rawRate / copyRate,
                rawRate >= 0.5 * copyRate ? "met" : "MISSED");
    std::printf("  lzma parts >= 80%% of lzma_decompress_file: %5.0f%%  %s\n", 100 * lzRate / unlzRate,
                lzRate >= 0.8 * unlzRate ? "met" : "MISSED");
    std::printf("  replaced >= 80%% of lzma_decompress_file:   %5.0f%%  %s\n", 100 * textRate / unlzRate,
                textRate >= 0.8 * unlzRate ? "met" : "MISSED");
    std::printf("  create under 60 s:                         %5.1f s  %s\n", createSeconds,
                createSeconds < 60 ? "met" : "MISSED");

    std::error_code ec;
    if (!keep) fs::remove_all(dir, ec);
    return rawOk && lzOk && textOk && largeOk ? 0 : 1;
}
