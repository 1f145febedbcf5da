#include "hdiff/hdiff_creator.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

#include <divsufsort.h>
#include <divsufsort64.h>

#include "hdiff/diff_header.h"
#include "hdiff/pack_uint.h"

namespace launcher::native::hdiff {
namespace {

struct cover {
    uint64_t oldPos;
    uint64_t newPos;
    uint64_t length;
};

// Runs the tasks on threads of their own and rethrows the first task's exception here, so that
// nothing escapes a worker.
void run_parallel(std::vector<std::function<void()>>& tasks) {
    std::vector<std::exception_ptr> errors(tasks.size());
    std::vector<std::thread> workers;
    workers.reserve(tasks.size());
    auto body = [&](size_t i) {
        try {
            tasks[i]();
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    size_t started = 0;
    try {
        for (; started < tasks.size(); ++started) workers.emplace_back(body, started);
    } catch (...) {
        // No more threads: the rest run here.
    }
    for (size_t i = started; i < tasks.size(); ++i) body(i);
    for (auto& w : workers) w.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

constexpr uint64_t kMinMatch = 5;
constexpr uint64_t kMatchScore = 6;
constexpr uint64_t kLinkDistance = 511;

unsigned packed_length(uint64_t v, unsigned tagBits) {
    unsigned n = 1;
    while (n < 10 && (v >> (7 * (n - 1))) >= (uint64_t{1} << (7 - tagBits))) ++n;
    return n;
}

// Bytes a cover costs in the cover part, given the end of the cover before it.
uint64_t cover_cost(const cover& c, uint64_t lastOldEnd, uint64_t lastNewEnd) {
    const uint64_t oldDelta = c.oldPos >= lastOldEnd ? c.oldPos - lastOldEnd : lastOldEnd - c.oldPos;
    return packed_length(oldDelta, 1) + packed_length(c.newPos - lastNewEnd, 0) + packed_length(c.length, 0);
}

// Length of the common prefix of a and b, at most n.
size_t common_length(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return i + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        i += 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Longest prefix of s that occurs in old, by binary search over the suffix array with the
// common prefixes of both bounds carried along.
template <typename Index>
class suffix_matcher {
public:
    suffix_matcher(const uint8_t* old, size_t oldSize, const Index* sa) : _old(old), _n(oldSize), _sa(sa) {}

    size_t longest(const uint8_t* s, size_t sLength, uint64_t& oldPos) const {
        size_t st = 0;
        size_t en = _n - 1;
        size_t lcpSt = lcp(st, s, sLength, 0);
        size_t lcpEn = en == st ? lcpSt : lcp(en, s, sLength, 0);
        while (en - st >= 2) {
            const size_t mid = st + (en - st) / 2;
            const size_t skip = std::min(lcpSt, lcpEn);
            const size_t pos = static_cast<size_t>(_sa[mid]);
            const size_t k = lcp(mid, s, sLength, skip);
            const bool less = k < sLength && (pos + k == _n || _old[pos + k] < s[k]);
            if (less) {
                st = mid;
                lcpSt = k;
            } else {
                en = mid;
                lcpEn = k;
            }
        }
        if (lcpSt >= lcpEn) {
            oldPos = static_cast<uint64_t>(_sa[st]);
            return lcpSt;
        }
        oldPos = static_cast<uint64_t>(_sa[en]);
        return lcpEn;
    }

private:
    size_t lcp(size_t index, const uint8_t* s, size_t sLength, size_t skip) const {
        const size_t pos = static_cast<size_t>(_sa[index]);
        const size_t limit = std::min(sLength, _n - pos);
        if (skip >= limit) return limit;
        return skip + common_length(_old + pos + skip, s + skip, limit - skip);
    }

    const uint8_t* _old;
    size_t _n;
    const Index* _sa;
};

// Greedy covers for the match starts in [begin, end); the last one may run past end.
template <typename Index>
void match_range(const suffix_matcher<Index>& matcher, const uint8_t* newData, size_t newSize,
                 size_t begin, size_t end, std::vector<cover>& out) {
    uint64_t lastOldEnd = 0;
    uint64_t lastNewEnd = begin;
    size_t p = begin;
    while (p < end && newSize - p >= kMinMatch) {
        uint64_t q = 0;
        const size_t length = matcher.longest(newData + p, newSize - p, q);
        if (length >= kMinMatch) {
            const cover c{q, p, length};
            if (length >= cover_cost(c, lastOldEnd, lastNewEnd) + 2) {
                out.push_back(c);
                lastOldEnd = q + length;
                lastNewEnd = p + length;
                p += length;
                continue;
            }
        }
        ++p;
    }
}

template <typename Index>
std::vector<cover> match_all(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                             size_t oldSize, const Index* sa) {
    const suffix_matcher<Index> matcher(oldData, oldSize, sa);
    constexpr size_t kMinChunk = size_t{1} << 20;
    size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    threads = std::max<size_t>(1, std::min(threads, newSize / kMinChunk));
    std::vector<std::vector<cover>> found(threads);
    if (threads == 1) {
        match_range(matcher, newData, newSize, 0, newSize, found[0]);
    } else {
        std::vector<std::function<void()>> tasks;
        const size_t chunk = newSize / threads;
        for (size_t t = 0; t < threads; ++t) {
            const size_t b = t * chunk;
            const size_t e = t + 1 == threads ? newSize : b + chunk;
            tasks.emplace_back([&, b, e, t] { match_range(matcher, newData, newSize, b, e, found[t]); });
        }
        run_parallel(tasks);
    }
    // Join the chunks; a cover that ran into the next chunk wins over the ones it overlaps.
    std::vector<cover> covers;
    uint64_t lastNewEnd = 0;
    for (const auto& list : found) {
        for (cover c : list) {
            if (c.newPos < lastNewEnd) {
                const uint64_t overlap = lastNewEnd - c.newPos;
                if (overlap + kMinMatch > c.length) continue;
                c.newPos += overlap;
                c.oldPos += overlap;
                c.length -= overlap;
            }
            covers.push_back(c);
            lastNewEnd = c.newPos + c.length;
        }
    }
    return covers;
}

// Joins covers on the same diagonal that lie close together: the bytes between become
// corrections in D, which cost far less than a new cover and gap data.
void link_covers(std::vector<cover>& covers) {
    size_t out = 0;
    for (size_t i = 0; i < covers.size(); ++i) {
        if (out != 0) {
            cover& last = covers[out - 1];
            const cover& c = covers[i];
            const uint64_t lastEnd = last.newPos + last.length;
            if (c.oldPos - c.newPos == last.oldPos - last.newPos && c.newPos >= lastEnd &&
                c.newPos - lastEnd <= kLinkDistance && c.oldPos >= last.oldPos) {
                last.length = c.newPos + c.length - last.newPos;
                continue;
            }
        }
        covers[out++] = covers[i];
    }
    covers.resize(out);
}

// Grows covers into the gaps beside them while most bytes still match (the extension whose
// count of matches minus mismatches is highest), without touching the neighbours.
void extend_covers(std::vector<cover>& covers, const uint8_t* newData, size_t newSize,
                   const uint8_t* oldData, size_t oldSize) {
    for (size_t i = 0; i < covers.size(); ++i) {
        cover& c = covers[i];
        const uint64_t prevNewEnd = i == 0 ? 0 : covers[i - 1].newPos + covers[i - 1].length;
        const uint64_t nextNewPos = i + 1 == covers.size() ? newSize : covers[i + 1].newPos;
        // Forward.
        {
            const uint64_t room = std::min(nextNewPos - (c.newPos + c.length), oldSize - (c.oldPos + c.length));
            int64_t score = 0, best = 0;
            uint64_t bestLength = 0;
            for (uint64_t k = 0; k < room && score > best - 16; ++k) {
                score += newData[c.newPos + c.length + k] == oldData[c.oldPos + c.length + k] ? 1 : -1;
                if (score > best) {
                    best = score;
                    bestLength = k + 1;
                }
            }
            c.length += bestLength;
        }
        // Backward.
        {
            const uint64_t room = std::min(c.newPos - prevNewEnd, c.oldPos);
            int64_t score = 0, best = 0;
            uint64_t bestLength = 0;
            for (uint64_t k = 1; k <= room && score > best - 16; ++k) {
                score += newData[c.newPos - k] == oldData[c.oldPos - k] ? 1 : -1;
                if (score > best) {
                    best = score;
                    bestLength = k;
                }
            }
            c.newPos -= bestLength;
            c.oldPos -= bestLength;
            c.length += bestLength;
        }
    }
}

// Drops covers that save less than the match score over storing their bytes as gap data.
void drop_weak_covers(std::vector<cover>& covers, const uint8_t* newData, const uint8_t* oldData) {
    size_t out = 0;
    uint64_t lastOldEnd = 0, lastNewEnd = 0;
    for (const cover& c : covers) {
        // Mismatching bytes are paid in D; count the matches only.
        uint64_t equal = 0;
        for (uint64_t k = 0; k < c.length && equal < 64 + kMatchScore;) {
            const size_t n = common_length(newData + c.newPos + k, oldData + c.oldPos + k,
                                           static_cast<size_t>(c.length - k));
            equal += n;
            k += n + 1;
        }
        const uint64_t cost = cover_cost(c, lastOldEnd, lastNewEnd);
        if (equal < cost + kMatchScore) continue;
        covers[out++] = c;
        lastOldEnd = c.oldPos + c.length;
        lastNewEnd = c.newPos + c.length;
    }
    covers.resize(out);
}

template <typename Index>
std::vector<cover> find_covers_with(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                                    size_t oldSize) {
    std::vector<Index> sa(oldSize);
    int failed = 0;
    if constexpr (sizeof(Index) == 4)
        failed = divsufsort(oldData, sa.data(), static_cast<saidx_t>(oldSize)) != 0;
    else
        failed = divsufsort64(oldData, sa.data(), static_cast<saidx64_t>(oldSize)) != 0;
    if (failed) throw std::runtime_error("Suffix array construction failed");
    std::vector<cover> covers = match_all(newData, newSize, oldData, oldSize, sa.data());
    std::vector<Index>().swap(sa);
    link_covers(covers);
    extend_covers(covers, newData, newSize, oldData, oldSize);
    drop_weak_covers(covers, newData, oldData);
    link_covers(covers);
    return covers;
}

std::vector<cover> find_covers(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                               size_t oldSize) {
    if (oldSize == 0 || newSize < kMinMatch) return {};
    if (oldSize < (size_t{1} << 31)) return find_covers_with<saidx_t>(newData, newSize, oldData, oldSize);
    return find_covers_with<saidx64_t>(newData, newSize, oldData, oldSize);
}

// Run-length coder of D into control entries and code bytes: runs of 00 or FF of 2 or more,
// of other values of 3 or more; shorter ones gather into literal groups, and a group of one
// byte is written as a run of 1.
class rle_writer {
public:
    rle_writer(std::vector<uint8_t>& ctrl, std::vector<uint8_t>& code) : _ctrl(ctrl), _code(code) {}

    void add(uint8_t value, uint64_t count) {
        if (count == 0) return;
        if (_runCount != 0 && value == _runValue) {
            _runCount += count;
            return;
        }
        flush_run();
        _runValue = value;
        _runCount = count;
    }

    void finish() {
        flush_run();
        close_literals();
    }

private:
    void flush_run() {
        if (_runCount == 0) return;
        const uint64_t threshold = _runValue == 0x00 || _runValue == 0xFF ? 2 : 3;
        if (_runCount >= threshold) {
            close_literals();
            emit_run(_runValue, _runCount);
        } else {
            for (uint64_t i = 0; i < _runCount; ++i) add_literal(_runValue);
        }
        _runCount = 0;
    }

    void add_literal(uint8_t value) {
        if (_literals == 0) {
            _firstLiteral = value;
        } else {
            if (_literals == 1) _code.push_back(_firstLiteral);
            _code.push_back(value);
        }
        ++_literals;
    }

    void close_literals() {
        if (_literals == 1) {
            emit_run(_firstLiteral, 1);
        } else if (_literals > 1) {
            pack_uint_with_tag(_ctrl, _literals - 1, 3, 2);
        }
        _literals = 0;
    }

    void emit_run(uint8_t value, uint64_t count) {
        if (value == 0x00) {
            pack_uint_with_tag(_ctrl, count - 1, 0, 2);
        } else if (value == 0xFF) {
            pack_uint_with_tag(_ctrl, count - 1, 1, 2);
        } else {
            pack_uint_with_tag(_ctrl, count - 1, 2, 2);
            _code.push_back(value);
        }
    }

    std::vector<uint8_t>& _ctrl;
    std::vector<uint8_t>& _code;
    uint8_t _runValue = 0;
    uint64_t _runCount = 0;
    uint8_t _firstLiteral = 0;
    uint64_t _literals = 0;
};

struct diff_parts {
    std::vector<uint8_t> covers, ctrl, code, newData;
};

diff_parts serialize_parts(const std::vector<cover>& covers, const uint8_t* newData, size_t newSize,
                           const uint8_t* oldData) {
    diff_parts parts;
    rle_writer d(parts.ctrl, parts.code);
    uint64_t lastOldEnd = 0, lastNewEnd = 0;
    for (const cover& c : covers) {
        if (c.oldPos >= lastOldEnd)
            pack_uint_with_tag(parts.covers, c.oldPos - lastOldEnd, 0, 1);
        else
            pack_uint_with_tag(parts.covers, lastOldEnd - c.oldPos, 1, 1);
        pack_uint(parts.covers, c.newPos - lastNewEnd);
        pack_uint(parts.covers, c.length);

        parts.newData.insert(parts.newData.end(), newData + lastNewEnd, newData + c.newPos);
        d.add(0, c.newPos - lastNewEnd);
        const uint8_t* n = newData + c.newPos;
        const uint8_t* o = oldData + c.oldPos;
        for (size_t k = 0; k < c.length;) {
            const size_t equal = common_length(n + k, o + k, static_cast<size_t>(c.length - k));
            d.add(0, equal);
            k += equal;
            if (k < c.length) {
                d.add(static_cast<uint8_t>(n[k] - o[k]), 1);
                ++k;
            }
        }
        lastOldEnd = c.oldPos + c.length;
        lastNewEnd = c.newPos + c.length;
    }
    parts.newData.insert(parts.newData.end(), newData + lastNewEnd, newData + newSize);
    d.add(0, newSize - lastNewEnd);
    d.finish();
    return parts;
}

// The compressed form of a part when the plugin makes it strictly smaller; empty otherwise.
std::vector<uint8_t> compress_part(const std::vector<uint8_t>& part, const hpatch_compress_plugin* plugin) {
    std::vector<uint8_t> packed;
    if (plugin == nullptr || part.empty()) return packed;
    packed.resize(static_cast<size_t>(plugin->max_compressed_size(part.size())));
    const size_t length = plugin->compress(packed.data(), packed.data() + packed.size(), part.data(),
                                           part.data() + part.size());
    if (length == 0 || length >= part.size()) {
        packed.clear();
        packed.shrink_to_fit();
    } else {
        packed.resize(length);
    }
    return packed;
}

}  // namespace

void create_compressed_diff(const uint8_t* newData, size_t newSize, const uint8_t* oldData,
                            size_t oldSize, std::vector<uint8_t>& diff,
                            const hpatch_compress_plugin* plugin) {
    const std::vector<cover> covers = find_covers(newData, newSize, oldData, oldSize);
    diff_parts parts = serialize_parts(covers, newData, newSize, oldData);

    std::vector<uint8_t>* raw[4] = {&parts.covers, &parts.ctrl, &parts.code, &parts.newData};
    std::vector<uint8_t> packed[4];
    {
        // Large parts compress side by side; each encoder is independent.
        std::vector<std::function<void()>> tasks;
        for (int i = 0; i < 4; ++i) {
            if (raw[i]->size() >= (size_t{1} << 20))
                tasks.emplace_back([&, i] { packed[i] = compress_part(*raw[i], plugin); });
            else
                packed[i] = compress_part(*raw[i], plugin);
        }
        run_parallel(tasks);
    }

    const char* type = plugin != nullptr ? plugin->compress_type() : "";
    diff.insert(diff.end(), kDiffMagic, kDiffMagic + kDiffMagicLength);
    diff.insert(diff.end(), type, type + std::strlen(type));
    diff.push_back(0);
    pack_uint(diff, newSize);
    pack_uint(diff, oldSize);
    pack_uint(diff, covers.size());
    for (int i = 0; i < 4; ++i) {
        pack_uint(diff, raw[i]->size());
        pack_uint(diff, packed[i].size());
    }
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t>& part = packed[i].empty() ? *raw[i] : packed[i];
        diff.insert(diff.end(), part.begin(), part.end());
    }
}

}  // namespace launcher::native::hdiff
