/*
 * Builds the benchmark's inputs from a small xorshift generator, so the same seed gives the same
 * bytes. One function makes an old file of random blocks with some repeats, another derives a new
 * file from it by scattered edits, and a third makes compressible text. They all advance the
 * caller's generator, so the order of calls decides the content.
 */
#include "synthetic_pair.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace launcher::benchmarks::hdiff {

// The state must not start at 0, since these shifts would then give 0 for ever.
uint64_t random_bytes::next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

void random_bytes::fill(uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t v = next();
        std::memcpy(p + i, &v, 8);
    }
    // The tail takes a whole draw for each byte: 11 bytes use 1 + 3 draws.
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(next());
}

std::vector<uint8_t> make_archive(size_t size, random_bytes& rng) {
    std::vector<uint8_t> old(size);
    constexpr size_t kBlock = 64 * 1024;
    for (size_t at = 0; at < size; at += kBlock) {
        const size_t n = std::min(kBlock, size - at);
        // From the 17th block on, about one in 16 repeats an earlier block, which gives the
        // matcher more than one candidate.
        if (at >= 16 * kBlock && rng.next() % 16 == 0) {
            const size_t from = (rng.next() % (at / kBlock)) * kBlock;
            std::memcpy(old.data() + at, old.data() + from, n);
        } else {
            rng.fill(old.data() + at, n);
        }
    }
    return old;
}

std::vector<uint8_t> make_edited(const std::vector<uint8_t>& old, random_bytes& rng) {
    std::vector<uint8_t> out;
    out.reserve(old.size() + (size_t{1} << 20));
    size_t at = 0;
    const size_t edits = 3000;
    const size_t step = old.size() / edits;
    for (size_t e = 0; e < edits && at < old.size(); ++e) {
        // For 64 MiB step is 22369, so 11184 to 33552 bytes are kept between edits. old needs at
        // least 3000 bytes, or step would be 0 and the remainder undefined.
        const size_t keep = std::min(old.size() - at, step / 2 + rng.next() % step);
        out.insert(out.end(), old.begin() + static_cast<long>(at), old.begin() + static_cast<long>(at + keep));
        at += keep;
        const size_t length = 1 + rng.next() % 4096;
        std::vector<uint8_t> fresh(length);
        rng.fill(fresh.data(), length);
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

std::vector<uint8_t> make_text(size_t size, random_bytes& rng) {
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
    // The last word may run past the end, so it is cut to the exact size.
    text.resize(size);
    return text;
}

}  // namespace launcher::benchmarks::hdiff
