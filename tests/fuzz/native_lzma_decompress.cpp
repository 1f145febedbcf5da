// The LZMA-alone decoder on arbitrary files: any code but no crash, hang or huge allocation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/native_fuzz_input.h"
#include "launcher_native.h"

using launcher::tests::fuzz::TempPath;
using launcher::tests::fuzz::WriteInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = TempPath("lzma-in"), out = TempPath("lzma-out");
    if (in.empty() || out.empty() || !WriteInput(in, data, size)) return 0;
    const int32_t rc = lzma_decompress_file(in.c_str(), out.c_str(), nullptr);
    if (rc != 0 && lzma_get_last_error()[0] == '\0') std::abort();  // a failure always has a text
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}
