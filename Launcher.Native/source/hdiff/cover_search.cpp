#include "hdiff/cover_search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <zstd.h>

#include "hdiff/common_length.h"
#include "hdiff/parallel_tasks.h"

namespace launcher::native::hdiff {
namespace {

// The cost model, in sixteenths of a bit of the compressed diff.
//  - A byte of new stored as new data costs what its block of new costs per byte once
//    compressed (estimated per block, see literal_costs).
//  - Under a cover a matching byte costs next to nothing: a longer run of zeros in the
//    corrections.
//  - A differing byte costs a code byte, at least as much as the byte itself would (the
//    correction of unrelated bytes is as random as they are), and a control entry when it
//    starts a run of differences. One that repeats the correction a table stride away costs
//    little: the compressed parts find the repetition.
//  - A cover costs its entry in the cover part and the break it makes in the other parts.
constexpr int64_t kUnit = 16;

struct costs {
    // The fast compressor's size of a block, in percent, that the diff's compressor reaches on
    // the bytes left as new data (those that old does not explain compress less than the rest).
    int64_t literalPercent = 120;
    int64_t differenceBits = 7 * kUnit;
    int64_t runStartBits = 7 * kUnit;
    int64_t repeatBits = 2 * kUnit;
    // Higher than the cover entry alone: a short cover saves less than its bytes' estimate,
    // as the compressor finds most short matches within new data itself.
    int64_t coverBits = 128 * kUnit;
    // Walks along a diagonal stop this far below their best score, and a walk past a
    // difference is taken at once when it gains `enough`.
    int64_t stopBelowBest = 48 * kUnit;
    int64_t enough = 64 * kUnit;
    // Charged on each difference a walk passes, so that it ends at a tie.
    int64_t walkPenalty = 1 * kUnit;
    // What another diagonal must gain over the current one across `window` bytes to take over.
    int64_t switchBits = 40 * kUnit;
    size_t window = 128;
    // Exact matches shorter than this start no cover; a match on the last cover's diagonal of
    // `preferredSeed` bytes is taken without looking for a longer one.
    size_t minSeed = 8;
    size_t preferredSeed = 32;
    // How far a cover may take over the end of the one before.
    size_t overlap = 4096;
};

constexpr costs kCosts;

constexpr unsigned kLiteralBlockBits = 14;

// Bytes a and b have in common going back from their ends, at most n.
size_t common_length_back(const uint8_t* aEnd, const uint8_t* bEnd, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t x, y;
        std::memcpy(&x, aEnd - i - 8, 8);
        std::memcpy(&y, bEnd - i - 8, 8);
        if (x != y) return i + static_cast<size_t>(__builtin_clzll(x ^ y) / 8);
        i += 8;
    }
    while (i < n && aEnd[-1 - static_cast<ptrdiff_t>(i)] == bEnd[-1 - static_cast<ptrdiff_t>(i)]) ++i;
    return i;
}

// New is searched in pieces of this size, at most 64 of them for a small file.
size_t piece_size(size_t newSize) {
    constexpr size_t kMin = size_t{256} << 10, kMax = size_t{4} << 20;
    return std::clamp((newSize + 63) / 64, kMin, kMax);
}

struct zstd_context_deleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

}  // namespace

struct cover_search::seed {
    size_t newPos;
    int64_t diagonal;
    size_t length;
};

// Where a walk along a diagonal scored best, and that score (0 when no step paid).
struct cover_search::extension {
    size_t end;
    int64_t score;
};

cover_search::cover_search(const suffix_index& index, const uint8_t* newData, size_t newSize,
                           const uint8_t* oldData, size_t oldSize)
    : _index(index), _new(newData), _newSize(newSize), _old(oldData), _oldSize(oldSize) {}

// What a byte of each block of new costs as new data: its block compressed by a fast
// compressor, scaled to what the diff's own compressor achieves on whole parts.
void cover_search::literal_costs(unsigned threads) {
    const costs& k = kCosts;
    const size_t block = size_t{1} << kLiteralBlockBits;
    const size_t blocks = (_newSize + block - 1) >> kLiteralBlockBits;
    _literal.assign(blocks, 8 * kUnit);
    constexpr size_t kBlocksPerTask = 256;
    run_parallel((blocks + kBlocksPerTask - 1) / kBlocksPerTask, threads, [&](size_t task) {
        std::unique_ptr<ZSTD_CCtx, zstd_context_deleter> context(ZSTD_createCCtx());
        if (!context) throw std::bad_alloc();
        std::vector<uint8_t> out(ZSTD_compressBound(block));
        const size_t last = std::min(blocks, (task + 1) * kBlocksPerTask);
        for (size_t b = task * kBlocksPerTask; b < last; ++b) {
            const size_t at = b << kLiteralBlockBits;
            const size_t n = std::min(block, _newSize - at);
            const size_t packed = ZSTD_compressCCtx(context.get(), out.data(), out.size(), _new + at, n, 1);
            if (ZSTD_isError(packed)) continue;
            const int64_t perByte = static_cast<int64_t>(packed) * 8 * kUnit * k.literalPercent / 100 /
                                    static_cast<int64_t>(n);
            _literal[b] = static_cast<int64_t>(std::clamp<int64_t>(perByte, kUnit / 2, 8 * kUnit));
        }
    });
}

std::vector<cover> cover_search::run(unsigned threads) {
    if (_newSize == 0 || _oldSize == 0) return {};
    literal_costs(threads);
    const size_t piece = piece_size(_newSize);
    const size_t pieces = (_newSize + piece - 1) / piece;
    std::vector<std::vector<cover>> found(pieces);
    run_parallel(pieces, threads, [&](size_t i) {
        const size_t begin = i * piece;
        const size_t end = std::min(_newSize, begin + piece);
        scan_piece(begin, end, std::min(_newSize, end + piece), found[i]);
    });

    // Join the pieces in order. A cover that ran into the next piece keeps what it found there;
    // the next piece's covers give way to it.
    std::vector<cover> covers;
    for (auto& list : found) {
        for (cover c : list) {
            if (!covers.empty()) {
                cover& last = covers.back();
                const uint64_t lastEnd = last.newPos + last.length;
                if (c.newPos < lastEnd) {
                    if (c.oldPos - c.newPos == last.oldPos - last.newPos) {
                        last.length = std::max(lastEnd, c.newPos + c.length) - last.newPos;
                        continue;
                    }
                    const uint64_t overlap = lastEnd - c.newPos;
                    if (overlap >= c.length) continue;
                    c.newPos += overlap;
                    c.oldPos += overlap;
                    c.length -= overlap;
                }
            }
            covers.push_back(c);
        }
        std::vector<cover>().swap(list);
    }
    link(covers);
    drop_unprofitable(covers);
    link(covers);
    return covers;
}

void cover_search::scan_piece(size_t begin, size_t end, size_t limit, std::vector<cover>& out) const {
    size_t p = begin;
    size_t lastEnd = begin;
    bool hasDiagonal = false;
    int64_t diagonal = 0;
    while (p < end) {
        seed s;
        cover c;
        cover* previous = out.empty() ? nullptr : &out.back();
        if (!find_seed(p, hasDiagonal, diagonal, s) || !grow(s, previous, lastEnd, limit, c)) {
            ++p;
            continue;
        }
        // The new cover may have taken over the end of the one before.
        if (previous != nullptr && c.newPos < previous->newPos + previous->length)
            previous->length = c.newPos - previous->newPos;
        out.push_back(c);
        lastEnd = static_cast<size_t>(c.newPos + c.length);
        hasDiagonal = true;
        diagonal = static_cast<int64_t>(c.oldPos) - static_cast<int64_t>(c.newPos);
        p = lastEnd;
    }
}

// A seed is an exact match at p: the last cover's diagonal when it matches again as well as
// anything else, otherwise the longest match in old.
bool cover_search::find_seed(size_t p, bool hasDiagonal, int64_t diagonal, seed& found) const {
    const costs& k = kCosts;
    size_t onDiagonal = 0;
    if (hasDiagonal) {
        const int64_t q = static_cast<int64_t>(p) + diagonal;
        if (q >= 0 && static_cast<size_t>(q) < _oldSize)
            onDiagonal = common_length(_new + p, _old + q,
                                       std::min(_newSize - p, _oldSize - static_cast<size_t>(q)));
        if (onDiagonal >= k.preferredSeed) {
            found = {p, diagonal, onDiagonal};
            return true;
        }
    }
    uint64_t q = 0;
    const size_t length = seed_match(p, q);
    if (onDiagonal >= k.minSeed && onDiagonal + 4 >= length) {
        found = {p, diagonal, onDiagonal};
        return true;
    }
    if (length < k.minSeed) return false;
    found = {p, static_cast<int64_t>(q) - static_cast<int64_t>(p), length};
    return true;
}

// Grows a seed into a cover: back into the bytes after the last cover (and into that cover's
// end where this diagonal does better), then forward through differences while they pay, until
// another diagonal matches clearly better. False when the cover would not pay for itself.
bool cover_search::grow(const seed& s, const cover* previous, size_t lower, size_t limit, cover& out) const {
    const costs& k = kCosts;
    const int64_t d = s.diagonal;
    const extension back = backward(s.newPos, d, lower, previous);
    int64_t score = back.score + matched_gain(s.newPos, s.newPos + s.length);
    size_t pos = s.newPos + s.length;
    // The old end bounds the walk too.
    const size_t stop = std::min(limit, static_cast<size_t>(static_cast<int64_t>(_oldSize) - d));
    while (pos < stop) {
        const size_t run = common_length(_new + pos, _old + old_index(pos, d), stop - pos);
        score += matched_gain(pos, pos + run);
        pos += run;
        if (pos >= stop) break;
        const extension ahead = forward(pos, d, stop, k.enough);
        if (ahead.score <= 0 || other_diagonal_wins(pos, d)) break;
        pos = ahead.end;
        score += ahead.score;
    }
    if (score < k.coverBits) return false;
    out.newPos = back.end;
    out.oldPos = old_index(back.end, d);
    out.length = pos - back.end;
    return true;
}

// At a difference on the diagonal: whether a match on another diagonal starts here that does
// clearly better over the bytes ahead.
bool cover_search::other_diagonal_wins(size_t pos, int64_t diagonal) const {
    const costs& k = kCosts;
    uint64_t q = 0;
    const size_t length = seed_match(pos, q);
    const int64_t other = static_cast<int64_t>(q) - static_cast<int64_t>(pos);
    if (length < k.minSeed || other == diagonal) return false;
    const size_t at = old_index(pos, diagonal);
    const size_t w = std::min({k.window, _newSize - pos, _oldSize - at, _oldSize - static_cast<size_t>(q)});
    return score_between(pos, pos + w, other) > score_between(pos, pos + w, diagonal) + k.switchBits;
}

// The longest match in old at p, or 0 when the filter says it is too short to seed a cover.
size_t cover_search::seed_match(size_t p, uint64_t& oldPos) const {
    static_assert(kCosts.minSeed >= suffix_index::kFilterBytes);
    if (_newSize - p >= suffix_index::kFilterBytes && !_index.may_match(_new + p)) return 0;
    return _index.longest_match(_new + p, _newSize - p, oldPos);
}

int64_t cover_search::matched_gain(size_t from, size_t to) const {
    int64_t gain = 0;
    while (from < to) {
        const size_t blockEnd = std::min(to, ((from >> kLiteralBlockBits) + 1) << kLiteralBlockBits);
        gain += static_cast<int64_t>(blockEnd - from) * _literal[from >> kLiteralBlockBits];
        from = blockEnd;
    }
    return gain;
}

// What the correction at new position i saves (a negative number) over storing the byte as
// new data. `backwards` says on which side the walk has been: the repetition is looked for there.
int64_t cover_search::difference_gain(size_t i, int64_t diagonal, bool afterDifference, bool backwards) const {
    const costs& k = kCosts;
    static constexpr size_t kStrides[] = {4, 8, 12, 16, 24, 32};
    const int64_t literal = _literal[i >> kLiteralBlockBits];
    const size_t q = old_index(i, diagonal);
    const uint8_t correction = static_cast<uint8_t>(_new[i] - _old[q]);
    int64_t bits = std::max(k.differenceBits, literal);
    for (size_t s : kStrides) {
        if (backwards ? (i + s >= _newSize || q + s >= _oldSize) : (i < s || q < s)) continue;
        const size_t ni = backwards ? i + s : i - s;
        const size_t oi = backwards ? q + s : q - s;
        if (static_cast<uint8_t>(_new[ni] - _old[oi]) == correction) return literal - k.repeatBits;
    }
    if (!afterDifference) bits += k.runStartBits;
    return literal - bits;
}

// Scores the diagonal from `from` up to `limit`: each run of matching bytes adds what they save,
// each difference what it costs less `penalty`. The end where the score peaked, and the peak;
// stops once the peak reaches `enough` or the score falls `stopBelow` under it. `total` gets
// the score at the end of the walk.
cover_search::extension cover_search::walk(size_t from, int64_t diagonal, size_t limit, int64_t enough,
                                           int64_t penalty, int64_t stopBelow, int64_t& total) const {
    int64_t score = 0;
    extension best{from, 0};
    bool afterDifference = false;
    for (size_t i = from; i < limit;) {
        const size_t q = old_index(i, diagonal);
        if (_new[i] == _old[q]) {
            const size_t run = common_length(_new + i, _old + q, limit - i);
            score += matched_gain(i, i + run);
            i += run;
            afterDifference = false;
            if (score > best.score) {
                best = {i, score};
                if (score >= enough) break;
            }
        } else {
            score += difference_gain(i, diagonal, afterDifference, false) - penalty;
            afterDifference = true;
            ++i;
            if (score < best.score - stopBelow) break;
        }
    }
    total = score;
    return best;
}

// Walks the diagonal forward from `from` (a difference) up to `limit`: the end where the score
// peaked. Stops early once the score reaches `enough`, or when it falls too far below the peak.
cover_search::extension cover_search::forward(size_t from, int64_t diagonal, size_t limit, int64_t enough) const {
    const costs& k = kCosts;
    int64_t total = 0;
    return walk(from, diagonal, limit, enough, k.walkPenalty, k.stopBelowBest, total);
}

// Walks the diagonal back from `from` down to `lower` (and old's start): the start where the
// score peaked. When the bytes down to `lower` pay, the walk goes on into the end of the cover
// before, where it scores what this diagonal saves over that one's.
cover_search::extension cover_search::backward(size_t from, int64_t diagonal, size_t lower,
                                               const cover* previous) const {
    const costs& k = kCosts;
    const size_t floor = diagonal < 0 ? static_cast<size_t>(-diagonal) : 0;
    lower = std::max(lower, floor);
    int64_t score = 0;
    extension best{from, 0};
    bool afterDifference = false;
    size_t i = from;
    while (i > lower) {
        const size_t q = old_index(i - 1, diagonal);
        if (_new[i - 1] == _old[q]) {
            const size_t run = common_length_back(_new + i, _old + q + 1, std::min(i - lower, q + 1));
            score += matched_gain(i - run, i);
            i -= run;
            afterDifference = false;
            if (score > best.score) best = {i, score};
        } else {
            score += difference_gain(i - 1, diagonal, afterDifference, true) - k.walkPenalty;
            afterDifference = true;
            --i;
            if (score < best.score - k.stopBelowBest) return best;
        }
    }
    if (previous == nullptr || i != previous->newPos + previous->length) return best;
    const int64_t other = static_cast<int64_t>(previous->oldPos) - static_cast<int64_t>(previous->newPos);
    const size_t stopAt =
        std::max({floor, static_cast<size_t>(previous->newPos) + 1, i > k.overlap ? i - k.overlap : 0});
    bool otherAfterDifference = false;
    for (; i > stopAt; --i) {
        const size_t j = i - 1;
        const bool mine = _new[j] == _old[old_index(j, diagonal)];
        const bool theirs = _new[j] == _old[old_index(j, other)];
        if (mine && theirs) {
            afterDifference = otherAfterDifference = false;
            continue;
        }
        const int64_t literal = _literal[j >> kLiteralBlockBits];
        score += (mine ? literal : difference_gain(j, diagonal, afterDifference, true)) -
                 (theirs ? literal : difference_gain(j, other, otherAfterDifference, true));
        afterDifference = !mine;
        otherAfterDifference = !theirs;
        if (score > best.score) best = {j, score};
        if (score < best.score - k.stopBelowBest) break;
    }
    return best;
}

// What covering [from, to) on the diagonal saves over storing it as new data.
int64_t cover_search::score_between(size_t from, size_t to, int64_t diagonal) const {
    int64_t total = 0;
    walk(from, diagonal, to, INT64_MAX, 0, INT64_MAX, total);
    return total;
}

// Joins neighbours on one diagonal when covering the bytes between costs less than a cover
// and those bytes as new data.
void cover_search::link(std::vector<cover>& covers) const {
    const costs& k = kCosts;
    size_t out = 0;
    for (size_t i = 0; i < covers.size(); ++i) {
        if (out != 0) {
            cover& last = covers[out - 1];
            const cover& c = covers[i];
            const int64_t d = static_cast<int64_t>(last.oldPos) - static_cast<int64_t>(last.newPos);
            const size_t lastEnd = static_cast<size_t>(last.newPos + last.length);
            if (static_cast<int64_t>(c.oldPos) - static_cast<int64_t>(c.newPos) == d &&
                score_between(lastEnd, static_cast<size_t>(c.newPos), d) + k.coverBits > 0) {
                last.length = c.newPos + c.length - last.newPos;
                continue;
            }
        }
        covers[out++] = covers[i];
    }
    covers.resize(out);
}

void cover_search::drop_unprofitable(std::vector<cover>& covers) const {
    const costs& k = kCosts;
    size_t out = 0;
    for (const cover& c : covers) {
        const int64_t d = static_cast<int64_t>(c.oldPos) - static_cast<int64_t>(c.newPos);
        if (c.length == 0 ||
            score_between(static_cast<size_t>(c.newPos), static_cast<size_t>(c.newPos + c.length), d) < k.coverBits)
            continue;
        covers[out++] = c;
    }
    covers.resize(out);
}

}  // namespace launcher::native::hdiff
