// The Zstandard decoder on arbitrary files: any code but no crash, hang or huge allocation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "launcher_native.h"

namespace {
std::string TempPath(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr ? base : "/tmp") + "/fuzz-" + tag + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = TempPath("zstd-in"), out = TempPath("zstd-out");
    if (in.empty() || out.empty()) return 0;
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const int32_t rc = zstd_decompress_file(in.c_str(), out.c_str());
    if (rc != 0 && zstd_get_last_error()[0] == '\0') std::abort();  // a failure always has a text
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}
