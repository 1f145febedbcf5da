/*
 * Compares and hashes UTF-8 text without regard to case by mapping code points through a folding
 * table. FoldCodePoint maps a single code point and Fold a whole text; the comparisons work on
 * folded copies, except that EqualsIgnoreCase compares two ASCII texts in place. IgnoreCaseHash
 * folds as it goes and builds no string. Bytes that do not decode pass through unchanged.
 */
#include "launcher/core/CaseFolding.h"

#include <algorithm>
#include <cstdint>

#include "launcher/core/CaseFoldingTable.h"
#include "launcher/core/Utf8.h"

namespace launcher::core::CaseFolding {
namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

char32_t FoldCodePoint(char32_t codePoint) {
    if (codePoint < 0x80) return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + 0x20 : codePoint;
    const auto* begin = detail::kCaseFoldingTable;
    const auto* end = begin + detail::kCaseFoldingTableSize;
    // The search needs the table sorted by from in ascending order. It gives the first pair not
    // below codePoint, which may belong to a larger one, hence the equality check; without a match
    // the code point folds to itself.
    const auto* it = std::lower_bound(begin, end, codePoint,
                                      [](const detail::CaseFoldingPair& pair, char32_t value) {
                                          return pair.from < value;
                                      });
    return it != end && it->from == codePoint ? it->to : codePoint;
}

// Invalid bytes are kept as they are, so that texts differing only in them stay different.
std::string Fold(std::string_view utf8) {
    std::string out;
    // Only an estimate: folding can change the length, as U+212A (three bytes) becomes the
    // one-byte k.
    out.reserve(utf8.size());
    if (IsAscii(utf8)) {
        for (char c : utf8) out.push_back(AsciiFold(c));
        return out;
    }
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t start = pos;
        bool valid = true;
        const char32_t codePoint = Utf8::NextCodePoint(utf8, pos, &valid);
        if (valid)
            Utf8::AppendCodePoint(out, FoldCodePoint(codePoint));
        else
            out.append(utf8.substr(start, pos - start));
    }
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The shortcut needs both texts to be ASCII. The Kelvin sign U+212A folds to k, so a non-ASCII
    // text can equal an ASCII one of another length.
    if (IsAscii(a) && IsAscii(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return AsciiFold(x) == AsciiFold(y); });
    }
    return Fold(a) == Fold(b);
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
    const std::string foldedA = Fold(a), foldedB = Fold(b);
    // Byte order of UTF-8 is code point order.
    const int result = std::string_view(foldedA).compare(foldedB);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Both sides are folded first, since a prefix may take a different number of bytes than the part
// of text it matches. An empty prefix fits every text.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return std::string_view(Fold(text)).starts_with(Fold(prefix));
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return std::string_view(Fold(text)).ends_with(Fold(suffix));
}

size_t IgnoreCaseHash::operator()(std::string_view s) const {
    // FNV-1a over the bytes Fold would give, without building the folded text: maps keyed by
    // file names hash every name of a patch list.
    uint64_t hash = 14695981039346656037ull;
    // The product wraps modulo 2^64, as FNV-1a expects.
    auto add = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 1099511628211ull;
    };
    for (size_t pos = 0; pos < s.size();) {
        const auto lead = static_cast<unsigned char>(s[pos]);
        if (lead < 0x80) {
            add(static_cast<unsigned char>(AsciiFold(static_cast<char>(lead))));
            ++pos;
            continue;
        }
        const size_t start = pos;
        bool valid = true;
        const char32_t codePoint = Utf8::NextCodePoint(s, pos, &valid);
        if (!valid) {
            // Undecodable bytes go in raw, as Fold keeps them.
            for (size_t i = start; i < pos; ++i) add(static_cast<unsigned char>(s[i]));
            continue;
        }
        char encoded[4];
        size_t length = 0;
        const char32_t folded = FoldCodePoint(codePoint);
        if (folded < 0x800) {
            encoded[length++] = static_cast<char>(0xC0 | (folded >> 6));
        } else if (folded < 0x10000) {
            encoded[length++] = static_cast<char>(0xE0 | (folded >> 12));
            encoded[length++] = static_cast<char>(0x80 | ((folded >> 6) & 0x3F));
        } else {
            encoded[length++] = static_cast<char>(0xF0 | (folded >> 18));
            encoded[length++] = static_cast<char>(0x80 | ((folded >> 12) & 0x3F));
            encoded[length++] = static_cast<char>(0x80 | ((folded >> 6) & 0x3F));
        }
        // The last byte is common to the three branches. For U+1E01 the second branch gave 0xE1
        // and 0xB8, and this adds 0x81.
        encoded[length++] = static_cast<char>(0x80 | (folded & 0x3F));
        for (size_t i = 0; i < length; ++i) add(static_cast<unsigned char>(encoded[i]));
    }
    return static_cast<size_t>(hash);
}

}  // namespace launcher::core::CaseFolding
