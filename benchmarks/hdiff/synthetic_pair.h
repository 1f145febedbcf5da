// The generated inputs of the delta benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace launcher::benchmarks::hdiff {

struct random_bytes {
    uint64_t state;
    uint64_t next();
    void fill(uint8_t* p, size_t n);
};

// Blocks of random bytes, some repeated, as in game archives with shared assets.
std::vector<uint8_t> make_archive(size_t size, random_bytes& rng);

// The archive with 3,000 scattered edits: overwrites, insertions and deletions of up to 4 KiB.
std::vector<uint8_t> make_edited(const std::vector<uint8_t>& old, random_bytes& rng);

// Word text, which compresses with LZMA about as well as game data does.
std::vector<uint8_t> make_text(size_t size, random_bytes& rng);

}  // namespace launcher::benchmarks::hdiff
