/*
 * Tests the parsing and building of DNS messages as plain functions, without a network. Small
 * helpers assemble answers byte by byte: a header, one question for mirrors.test, then records
 * whose owner name points back to that question. Damaged answers are made by cutting or falsifying
 * these bytes, and the parser is expected to return the strings it read before the damage. The
 * rest covers the query builder, its URL-safe Base64 form, the JSON answers and the escaping of
 * names in a query string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/dns/DohBaseProvider.h"
#include "launcher/infrastructure/network/dns/JsonDnsQuery.h"
#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/domain/GoogleDnsResponse.h"

namespace {
using launcher::infrastructure::network::dns::DohBaseProvider;
using launcher::infrastructure::network::dns::JsonDnsQuery;
using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

// Appends the high byte first, as DNS requires: 0x8180 becomes 0x81, 0x80.
void U16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Builds the 12-byte DNS header: id, flags, then the counts of questions, answers, authority and
// additional records. The counts are written as given, so a test can claim more records than it
// appends.
Bytes Header(int questions, int answers, int id = 0x1234) {
    Bytes b;
    U16(b, id);
    U16(b, 0x8180);
    U16(b, questions);
    U16(b, answers);
    U16(b, 0);
    U16(b, 0);
    return b;
}

// Writes each label behind its length byte, then the zero that ends the name, then type 16 (TXT)
// and class 1 (Internet).
void Question(Bytes& b) {
    for (const char* label : {"mirrors", "test"}) {
        b.push_back(static_cast<uint8_t>(std::strlen(label)));
        b.insert(b.end(), label, label + std::strlen(label));
    }
    b.push_back(0);
    U16(b, 16);
    U16(b, 1);
}

// One record with the owner as a pointer to the question.
void Record(Bytes& b, int type, const Bytes& rdata) {
    // The two top bits mark a compression pointer and the rest is the offset 12, the first byte
    // after the header. This holds only if Question was called right after Header.
    U16(b, 0xC00C);
    U16(b, type);
    U16(b, 1);
    // The time to live is a 32-bit field, written here as two halves: 0 and 60 seconds.
    U16(b, 0);
    U16(b, 60);
    U16(b, static_cast<int>(rdata.size()));
    b.insert(b.end(), rdata.begin(), rdata.end());
}

// Encodes TXT data as length-prefixed strings. The length is a single byte, so a text must not be
// longer than 255 bytes.
Bytes Strings(std::initializer_list<std::string> texts) {
    Bytes r;
    for (const auto& t : texts) {
        r.push_back(static_cast<uint8_t>(t.size()));
        r.insert(r.end(), t.begin(), t.end());
    }
    return r;
}

Bytes Answer(std::initializer_list<std::pair<int, Bytes>> records, int id = 0x1234) {
    Bytes b = Header(1, static_cast<int>(records.size()), id);
    Question(b);
    for (const auto& [type, rdata] : records) Record(b, type, rdata);
    return b;
}

Texts Parse(const Bytes& b) { return DohBaseProvider::ParseTxtRecords(b); }

TEST(DohWireFormatTest, AnswersAreReadAsTheyStand) {
    Bytes cut = Answer({{16, Strings({"first"})}, {16, Strings({"second"})}});
    // The second record announces 7 data bytes, the length byte and six letters, but only 4
    // remain. The whole record is dropped and the first one kept.
    cut.resize(cut.size() - 3);  // the second record's data ends early
    Bytes lying = Strings({"ok"});
    // Only this inner length is wrong. The record's own data length is right, so the parser has to
    // check each string against the end of its record.
    lying.push_back(20);  // says 20 bytes, has 10
    lying.insert(lying.end(), 10, 'x');
    Bytes cname;
    cname.push_back(5);
    cname.insert(cname.end(), {'a', 'l', 'i', 'a', 's'});
    cname.push_back(0);
    struct Case {
        const char* name;
        Bytes answer;
        Texts expected;
    } cases[] = {
        {"11 bytes", Bytes(11, 0), {}},
        {"12 bytes, no answers", Header(0, 0), {}},
        {"another id", Answer({{16, Strings({"x"})}}, 0x9999), {"x"}},
        {"two strings of one record", Answer({{16, Strings({"a=1", "b=2"})}}), {"a=1", "b=2"}},
        {"truncated string ends the record", Answer({{16, lying}}), {"ok"}},
        {"quotes and spaces trimmed", Answer({{16, Strings({"  \"abc\"  ", "   ", ""})}}), {"abc"}},
        {"second record cut short", cut, {"first"}},
        {"CNAME before TXT", Answer({{5, cname}, {16, Strings({"https://m.test"})}}), {"https://m.test"}},
        {"answer count beyond the data", [] {
             Bytes b = Header(1, 3);
             Question(b);
             Record(b, 16, Strings({"only"}));
             return b;
         }(), {"only"}},
        {"question cut short", [] {
             Bytes b = Header(1, 1);
             b.push_back(7);
             b.push_back('m');
             return b;
         }(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.answer), c.expected) << c.name;
}

TEST(DohWireFormatTest, InvalidUtf8BecomesReplacementCharacters) {
    Bytes rdata{3, 'a', 0xFF, 'b'};
    // 0xFF cannot occur in UTF-8 and becomes U+FFFD, which is EF BF BD. The literal is split
    // before the b because a hex escape would otherwise take it as another digit.
    EXPECT_EQ(Parse(Answer({{16, rdata}})), Texts{"a\xEF\xBF\xBD" "b"});
}

TEST(DohWireFormatTest, SkipNameHandlesPointersAndTheLabelLimit) {
    int32_t p = 0;
    const Bytes pointer{0xC0, 0x0C, 0xFF};
    EXPECT_TRUE(DohBaseProvider::SkipName(pointer, p));
    // A pointer takes two bytes and ends the name, so the position stops before the 0xFF.
    EXPECT_EQ(p, 2);

    // Builds a name of one-letter labels closed by the zero byte. The limit lies between the two
    // counts used: 128 labels pass and 129 do not.
    auto labels = [](int count) {
        Bytes b;
        for (int i = 0; i < count; ++i) {
            b.push_back(1);
            b.push_back('a');
        }
        b.push_back(0);
        return b;
    };
    p = 0;
    EXPECT_TRUE(DohBaseProvider::SkipName(labels(128), p));
    p = 0;
    EXPECT_FALSE(DohBaseProvider::SkipName(labels(129), p));
    EXPECT_EQ(p, 0) << "a failure leaves the position";
    // A pointer with its second byte missing must fail, not read past the end.
    const Bytes half{0xC0};
    p = 0;
    EXPECT_FALSE(DohBaseProvider::SkipName(half, p));
}

TEST(DohWireFormatTest, QueryHasTheFixedLayoutAndARandomId) {
    const Bytes q = DohBaseProvider::BuildDnsQuery("mirrors.test");
    // Everything after the 2-byte id: the flags asking for recursion, one question, three zero
    // counts, the name, type 16 and class 1.
    const Bytes tail{0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 7, 'm', 'i', 'r', 'r', 'o', 'r', 's', 4, 't', 'e', 's', 't', 0, 0, 16, 0, 1};
    ASSERT_EQ(q.size(), 2 + tail.size());
    EXPECT_EQ(Bytes(q.begin() + 2, q.end()), tail);
    bool differs = false;
    // Two random ids may be equal by chance, so up to 16 further queries are tried and one
    // difference is enough.
    for (int i = 0; i < 16 && !differs; ++i) {
        const Bytes other = DohBaseProvider::BuildDnsQuery("mirrors.test");
        differs = other[0] != q[0] || other[1] != q[1];
    }
    EXPECT_TRUE(differs) << "the id should vary";
    // Empty pieces stay pieces of their own: "a..b" has an empty label.
    const Bytes empty = DohBaseProvider::BuildDnsQuery("a..b");
    // Cuts off the 12 header bytes and the 4 bytes of type and class, leaving just the encoded
    // name.
    EXPECT_EQ(Bytes(empty.begin() + 12, empty.end() - 4), (Bytes{1, 'a', 0, 1, 'b', 0}));
}

TEST(DohWireFormatTest, QueryRefusesNamesThatDoNotFit) {
    EXPECT_THROW(DohBaseProvider::BuildDnsQuery(std::string(256, 'a') + ".test"), launcher::core::ArgumentError);
    std::string longName;
    // Each piece is short enough alone, but nine times 61 characters make 549, so it is the whole
    // name that is refused. In the other two checks one piece of 255 characters passes and one of
    // 256 does not, as a length byte ends at 255.
    for (int i = 0; i < 9; ++i) longName += std::string(60, 'a') + ".";
    EXPECT_THROW(DohBaseProvider::BuildDnsQuery(longName), launcher::core::ArgumentError);
    EXPECT_NO_THROW(DohBaseProvider::BuildDnsQuery(std::string(255, 'a')));
}

TEST(DohWireFormatTest, Base64UrlDropsPaddingAndUsesTheUrlAlphabet) {
    struct Case {
        Bytes in;
        const char* out;
    } cases[] = {
        {{}, ""},
        {{0xFB}, "-w"},           // "+w==" in standard Base64
        {{0xFF, 0xFF}, "__8"},    // "//8="
        {{0x00, 0x01, 0x02}, "AAEC"},
    };
    for (const auto& c : cases) EXPECT_EQ(DohBaseProvider::ToBase64Url(c.in), c.out);
}

TEST(JsonDnsAnswerTest, TxtDataIsTakenInAnswerOrder) {
    using launcher::domain::GoogleDnsResponse;
    // Only the outer quotes of the data are removed, so two strings in one record keep the quotes
    // between them. A type given as text or as 16.0 is not read as the integer 16, and the answer
    // then gives nothing.
    struct Case {
        const char* name;
        const char* json;
        Texts expected;
    } cases[] = {
        {"quoted with a semicolon", R"({"Status":0,"Answer":[{"name":"m.","type":16,"TTL":1,"data":"\"x;y\""}]})", {"x;y"}},
        {"CNAME before TXT",
         R"({"Status":0,"Answer":[{"name":"m.","type":5,"TTL":1,"data":"a."},{"name":"a.","type":16,"TTL":1,"data":"\"t\""}]})",
         {"t"}},
        {"two strings in one record", R"({"Answer":[{"type":16,"data":"\"a\" \"b\""}]})", {"a\" \"b"}},
        {"no Answer", R"({"Status":3})", {}},
        {"blank data", R"({"Answer":[{"type":16,"data":"  "}]})", {}},
        {"malformed", R"({"Answer":[)", {}},
        {"wrong member type", R"({"Answer":[{"type":"16","data":"\"t\""}]})", {}},
        {"fraction for an integer", R"({"Answer":[{"type":16.0,"data":"\"t\""}]})", {}},
    };
    for (const auto& c : cases) {
        // Both response types must read the same JSON alike.
        EXPECT_EQ(JsonDnsQuery::ParseAnswer<GoogleDnsResponse>(c.json), c.expected) << c.name;
        EXPECT_EQ(JsonDnsQuery::ParseAnswer<launcher::domain::CloudflareDnsResponse>(c.json), c.expected) << c.name;
    }
}

TEST(JsonDnsAnswerTest, NamesArePercentEncodedKeepingUnreservedCharacters) {
    EXPECT_EQ(JsonDnsQuery::EscapeDataString("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(JsonDnsQuery::EscapeDataString("a b&c=d/"), "a%20b%26c%3Dd%2F");
    // Escaping works on bytes, so one Cyrillic letter becomes two escapes.
    EXPECT_EQ(JsonDnsQuery::EscapeDataString("\xD0\xB6"), "%D0%B6");
}

}  // namespace
