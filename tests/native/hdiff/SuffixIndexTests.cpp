// The sampled suffix array of old: the longest match among the positions it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "HdiffTestTools.h"
#include "hdiff/suffix_index.h"

namespace launcher::tests::hdiff {
namespace {

namespace h = launcher::native::hdiff;

// The longest prefix of s found at a held position, by trying every one; 0 below two bytes.
size_t SearchEveryPosition(const Bytes& old, const uint8_t* s, size_t length) {
    length = std::min(length, h::suffix_index::kMaxMatch);
    size_t best = 0;
    for (size_t q = 0; q < old.size(); q += h::suffix_index::kStep) {
        size_t n = 0;
        while (n < length && q + n < old.size() && old[q + n] == s[n]) ++n;
        best = std::max(best, n);
    }
    return best < 2 ? 0 : best;
}

TEST(SuffixIndex, LongestMatchAgreesWithASearchOfEveryHeldPosition) {
    // Four letters and repeated stretches give many long, ambiguous matches; a run of zeros
    // longer than the measured maximum ends old.
    Bytes old;
    uint32_t x = 5;
    auto next = [&] { return x = x * 1103515245u + 12345u; };
    while (old.size() < 20000) {
        if (old.size() > 1000 && next() % 4 == 0) {
            const size_t from = next() % (old.size() - 500), n = 20 + next() % 400;
            old.insert(old.end(), old.begin() + static_cast<long>(from), old.begin() + static_cast<long>(from + n));
        } else {
            old.push_back(static_cast<uint8_t>("acgt"[(next() >> 16) % 4]));
        }
    }
    old.insert(old.end(), 5000, 0);
    const h::suffix_index index(old.data(), old.size());

    std::vector<Bytes> queries;
    for (int i = 0; i < 300; ++i) {
        const size_t at = next() % old.size(), n = 1 + next() % 600;
        Bytes q(old.begin() + static_cast<long>(at), old.begin() + static_cast<long>(std::min(old.size(), at + n)));
        if (i % 3 == 1 && q.size() > 4) q[q.size() / 2] = 'x';
        if (i % 3 == 2) q.insert(q.begin(), 'g');
        queries.push_back(q);
    }
    for (size_t tail : {1, 2, 3}) queries.emplace_back(old.end() - static_cast<long>(tail) - 5000, old.end() - 5000);
    queries.push_back(Bytes(6000, 0));
    queries.push_back({'t'});
    queries.push_back({'z', 'z', 'z'});

    for (const Bytes& q : queries) {
        SCOPED_TRACE(std::string(q.begin(), q.begin() + static_cast<long>(std::min<size_t>(q.size(), 40))));
        uint64_t pos = UINT64_MAX;
        const size_t length = index.longest_match(q.data(), q.size(), pos);
        ASSERT_EQ(length, SearchEveryPosition(old, q.data(), q.size()));
        if (length == 0) continue;
        EXPECT_EQ(pos % h::suffix_index::kStep, 0u);
        ASSERT_LE(pos + length, old.size());
        EXPECT_TRUE(std::equal(q.begin(), q.begin() + static_cast<long>(length), old.begin() + static_cast<long>(pos)));
    }
}

TEST(SuffixIndex, FilterNeverRejectsAHeldPrefix) {
    const Bytes old = RandomBytes(1 << 20, 61);
    const h::suffix_index index(old.data(), old.size());
    for (size_t q = 0; q + h::suffix_index::kFilterBytes <= old.size(); q += h::suffix_index::kStep)
        ASSERT_TRUE(index.may_match(old.data() + q)) << q;
    // Prefixes that old does not hold mostly fail, which is what makes it worth asking.
    const Bytes other = RandomBytes(80000, 62);
    size_t passed = 0;
    for (size_t i = 0; i + 8 <= other.size(); i += 8) passed += index.may_match(other.data() + i);
    EXPECT_LT(passed, other.size() / 8 / 4);
}

TEST(SuffixIndex, TinyOldFiles) {
    const uint8_t s[] = {'a', 'b', 'a', 'b'};
    uint64_t pos = 0;
    EXPECT_EQ(h::suffix_index(nullptr, 0).longest_match(s, 4, pos), 0u);
    const uint8_t one[] = {'a'};
    EXPECT_EQ(h::suffix_index(one, 1).longest_match(s, 4, pos), 0u);
    const uint8_t three[] = {'x', 'a', 'b'};
    // "ab" starts at an odd position, which the index does not hold.
    EXPECT_EQ(h::suffix_index(three, 3).longest_match(s, 4, pos), 0u);
    const uint8_t two[] = {'a', 'b'};
    EXPECT_EQ(h::suffix_index(two, 2).longest_match(s, 4, pos), 2u);
    EXPECT_EQ(pos, 0u);
}

}  // namespace
}  // namespace launcher::tests::hdiff
