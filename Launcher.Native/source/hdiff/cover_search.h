// Finds the covers of a diff: stretches of new that are rebuilt from old plus corrections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hdiff/suffix_index.h"

namespace launcher::native::hdiff {

struct cover {
    uint64_t oldPos;
    uint64_t newPos;
    uint64_t length;
};

// Covers are approximate: they run through bytes that differ from old as long as the
// corrections stay cheaper than storing the bytes as new data. Each is weighed by an estimate
// of what it costs in the compressed diff against what it saves.
class cover_search {
public:
    // The inputs must outlive the search; index is old's.
    cover_search(const suffix_index& index, const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                 size_t oldSize);

    // The covers in increasing order of newPos, apart in new and each inside old and new. New is
    // searched in pieces on up to `threads` threads (0: one per hardware thread); the pieces do
    // not depend on the thread count, so neither do the covers.
    std::vector<cover> run(unsigned threads);

private:
    struct seed;
    struct extension;

    void literal_costs(unsigned threads);
    void scan_piece(size_t begin, size_t end, size_t limit, std::vector<cover>& out) const;
    bool find_seed(size_t p, bool hasDiagonal, int64_t diagonal, seed& found) const;
    bool grow(const seed& s, const cover* previous, size_t lower, size_t limit, cover& out) const;
    bool other_diagonal_wins(size_t pos, int64_t diagonal) const;
    size_t seed_match(size_t p, uint64_t& oldPos) const;
    int64_t matched_gain(size_t from, size_t to) const;
    int64_t difference_gain(size_t i, int64_t diagonal, bool afterDifference, bool backwards) const;
    extension walk(size_t from, int64_t diagonal, size_t limit, int64_t enough, int64_t penalty,
                   int64_t stopBelow, int64_t& total) const;
    extension forward(size_t from, int64_t diagonal, size_t limit, int64_t enough) const;
    extension backward(size_t from, int64_t diagonal, size_t lower, const cover* previous) const;
    int64_t score_between(size_t from, size_t to, int64_t diagonal) const;
    void link(std::vector<cover>& covers) const;
    void drop_unprofitable(std::vector<cover>& covers) const;

    static size_t old_index(size_t newPos, int64_t diagonal) {
        return static_cast<size_t>(static_cast<int64_t>(newPos) + diagonal);
    }

    const suffix_index& _index;
    const uint8_t* _new;
    size_t _newSize;
    const uint8_t* _old;
    size_t _oldSize;
    // Per 16 KiB block of new: what one of its bytes costs as new data.
    std::vector<int64_t> _literal;
};

}  // namespace launcher::native::hdiff
