#pragma once
// Incompressible bytes for generated benchmark files, the same on every run.
#include <cstdint>
#include <vector>

namespace launcher::benchmarks {

inline std::vector<char> PseudoRandomBytes(size_t size) {
    std::vector<char> bytes(size);
    uint32_t x = 2463534242u;  // xorshift32
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

}  // namespace launcher::benchmarks
