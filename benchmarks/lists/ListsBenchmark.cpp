// Measures, at 100,000 entries (or the count given):
//  - parsing a generated patch list (with delta patches, Cyrillic names and spaces);
//  - recording every file of it in "pathlist.xml" with one batch, as a verification pass does,
//    and loading that file again;
//  - recording one unpacked file into the full list, against the write that recording cannot
//    avoid (the whole document serialised and replaced atomically), and against a record that
//    has to read and parse the file first (what happens when another program changed it).
// Each figure is the best (batch, load, parse) or the mean (single records) of several runs.
//
// Usage: lists_benchmark [work folder] [entries]   (default: the system temp folder, 100000)
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "launcher/core/AtomicFile.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/verification/LocalPathList.h"

namespace {

namespace fs = std::filesystem;
using launcher::infrastructure::logging::Logger;
using launcher::infrastructure::parsers::PatchFile;
using launcher::infrastructure::parsers::PatchListParser;
using launcher::infrastructure::verification::LocalPathList;

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(work));
    return best;
}

// A list shaped like a game client's: folders of a few hundred files, one file in ten with a
// delta patch from its previous state, some names with spaces and Cyrillic letters.
std::string MakePatchList(size_t entries) {
    static const char* folders[] = {"system", "maps", "textures\\characters", "sound\\voice",
                                    "data\\Папка с пробелами", "animations"};
    std::string text = "\xEF\xBB\xBF# generated client 42\r\n";
    uint32_t state = 0x12345678;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    char line[512];
    for (size_t i = 0; i < entries; ++i) {
        const char* folder = folders[(i / 300) % (sizeof folders / sizeof *folders)];
        const uint32_t original = next(), checksum = next();
        const unsigned long long size = next() % 50000000;
        const bool cyrillic = i % 7 == 0;
        std::snprintf(line, sizeof line, "%08X|%08X|%s\\%s %06zu.dat|%llu|%llu|%d|%d\r\n", original, checksum, folder,
                      cyrillic ? "файл" : "file", i, size, size / 3, i % 3 == 0 ? 0 : 10, 40 + static_cast<int>(i % 3));
        text += line;
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line, "%08X|%08X|%s\\%s %06zu.dat|%llu|%llu|1|%d|%08X\r\n", original, next(),
                          folder, cyrillic ? "файл" : "file", i, size, size / 20, 40 + static_cast<int>(i % 3),
                          next() | 1);
            text += line;
        }
    }
    text += "#end\r\n";
    return text;
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const size_t entries = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    std::string folderName = (base / "lists-benchmark-XXXXXX").string();
    if (::mkdtemp(folderName.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = folderName;
    const Logger logger = Logger::Null();

    const std::string list = MakePatchList(entries);
    const PatchListParser parser(logger);
    std::vector<PatchFile> files;
    const double parse = Best(5, [&] { files = parser.ParseAsync(list, "https://cdn.example/base/", 10); });
    size_t deltas = 0;
    for (const auto& f : files) deltas += f.DiffFiles().size();

    // The verification pass: every file recorded by one batch into a folder without the file.
    double batch = 1e30;
    for (int run = 0; run < 3; ++run) {
        const fs::path game = work / ("batch-" + std::to_string(run));
        LocalPathList fresh(logger, game);
        batch = std::min(batch, Seconds([&] { fresh.AddOrUpdateBatchAsync(files); }));
    }
    const fs::path game = work / "batch-0";
    const uintmax_t fileBytes = fs::file_size(game / "pathlist.xml");
    LocalPathList cache(logger, game);
    const double load = Best(3, [&] { cache.LoadAsync(); });

    // One unpacked file at a time, as the unpack step records them: new names and updates.
    constexpr int Records = 40;
    PatchFile unpacked = files[files.size() / 2];
    double record = 0;
    for (int i = 0; i < Records; ++i) {
        if (i % 2 == 0) unpacked.FileName = "new\\unpacked " + std::to_string(i) + ".dat";
        unpacked.Checksum = static_cast<uint32_t>(i);
        record += Seconds([&] { cache.AddOrUpdateAsync(unpacked); });
    }
    record /= Records;

    // The write every record has to make: the whole document serialised and replaced.
    pugi::xml_document document;
    document.load_file((game / "pathlist.xml").c_str());
    double write = 0;
    for (int i = 0; i < Records; ++i)
        write += Seconds([&] {
            StringWriter writer;
            document.save(writer, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf8);
            launcher::core::AtomicFile::WriteAllText(work / "baseline.xml", writer.text);
        });
    write /= Records;

    // A record after another program touched the file: it is read and parsed again first.
    double reread = 0;
    constexpr int Rereads = 10;
    for (int i = 0; i < Rereads; ++i) {
        const timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(1000000 + i), 0}};
        ::utimensat(AT_FDCWD, (game / "pathlist.xml").c_str(), times, 0);
        unpacked.Checksum = static_cast<uint32_t>(1000 + i);
        reread += Seconds([&] { cache.AddOrUpdateAsync(unpacked); });
    }
    reread /= Rereads;

    std::printf("entries: %zu in the patch list (%zu delta patches), %.1f MiB of text; pathlist.xml %.1f MiB\n\n",
                files.size(), deltas, list.size() / 1048576.0, fileBytes / 1048576.0);
    std::printf("%-52s %10s\n", "operation", "ms");
    std::printf("%-52s %10.1f\n", "parse the patch list", parse * 1e3);
    std::printf("%-52s %10.1f\n", "record every file in one batch (new pathlist.xml)", batch * 1e3);
    std::printf("%-52s %10.1f\n", "load pathlist.xml", load * 1e3);
    std::printf("%-52s %10.2f\n", "record one unpacked file", record * 1e3);
    std::printf("%-52s %10.2f\n", "  the write it needs: serialise + atomic replace", write * 1e3);
    std::printf("%-52s %10.2f\n", "  record after the file changed elsewhere (re-read)", reread * 1e3);
    std::printf("\nrecord one / its write: %.2f; peak memory %.0f MiB\n", record / write, PeakMiB());

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
