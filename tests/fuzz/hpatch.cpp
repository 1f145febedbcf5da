// Fuzz target: any input as a diff against a fixed small old file (60 bytes of text, the old
// file of the seed diffs' "small" pair), and when the diff names another old size, against a
// fixed 64 KiB one, whose covers can be long enough to bypass the patcher's cache. The patch
// may fail (-3, -4 or -7) but must never crash, hang or touch memory out of range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher_native.h"

namespace {

struct Workspace {
    std::filesystem::path dir;
    std::string oldFile, largeOldFile, diffFile, newFile;

    Workspace() {
        std::string templ = (std::filesystem::temp_directory_path() / "fuzz-hpatch-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        dir = templ;
        oldFile = (dir / "old.bin").string();
        diffFile = (dir / "diff.hdiff").string();
        newFile = (dir / "new.bin").string();
        // The old file of the seed diffs' "small" pair.
        static const char kOld[] = "Hello, world! This is the old version of a small text file.\n";
        write(oldFile, reinterpret_cast<const uint8_t*>(kOld), sizeof kOld - 1);
        largeOldFile = (dir / "old-64k.bin").string();
        std::vector<uint8_t> large(65536);
        uint32_t x = 2463534242u;
        for (auto& b : large) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x % 7 == 0 ? 0 : x);  // some runs, some noise
        }
        write(largeOldFile, large.data(), large.size());
    }
    ~Workspace() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void write(const std::string& path, const uint8_t* data, size_t size) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workspace workspace;
    Workspace::write(workspace.diffFile, data, size);
    int32_t result = hpatch_by_file(workspace.oldFile.c_str(), workspace.diffFile.c_str(),
                                    workspace.newFile.c_str());
    if (result == -4)
        result = hpatch_by_file(workspace.largeOldFile.c_str(), workspace.diffFile.c_str(),
                                workspace.newFile.c_str());
    if (result != 0 && result != -3 && result != -4 && result != -7) std::abort();
    (void)hpatch_is_diff_file(workspace.diffFile.c_str());
    std::remove(workspace.newFile.c_str());
    return 0;
}
