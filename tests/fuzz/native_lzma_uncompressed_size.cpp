// Reading the size out of an LZMA-alone header held in memory.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "launcher_native.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    size_t value = 0xA5A5;
    const int32_t rc = lzma_get_uncompressed_size(copy.empty() ? nullptr : copy.data(), copy.size(), &value);
    if (rc != 0 && rc != -1 && rc != -2 && rc != -3) std::abort();
    if (rc == 0 && value > 0x80000000u) std::abort();
    if (rc == -2 && value != 0) std::abort();
    return 0;
}
