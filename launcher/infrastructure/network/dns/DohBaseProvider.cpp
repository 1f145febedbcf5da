/*
 * Builds a binary DNS question for TXT records, sends it base64url-encoded in a GET and reads the
 * texts out of the binary answer. QueryWire drives the path: query, address, exchange, checks on
 * the status and optionally on the HTTP version and media type, then ParseTxtRecords. The reader
 * walks the answer with one position that its helpers advance, and a failed bounds check ends the
 * walk with the texts collected so far. Exceptions on the way, cancellation included, end in
 * QueryWire as an empty list.
 */
#include "launcher/infrastructure/network/dns/DohBaseProvider.h"

#include <cerrno>
#include <curl/curl.h>
#include <sys/random.h>

#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"
#include "launcher/domain/DnsTxtRecords.h"
#include "launcher/infrastructure/network/dns/DohRequest.h"

namespace launcher::infrastructure::network::dns {
namespace {

// Uniform in 0..65534 from the kernel's cryptographic source.
uint16_t RandomQueryId() {
    for (;;) {
        uint16_t value = 0;
        ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value)) {
            // 0xFFFF is drawn again instead of being mapped to another value, which keeps the
            // other 65535 values equally likely.
            if (value != 0xFFFF) return value;
        } else if (got < 0 && errno != EINTR) {
            // An interrupted or short read does not come here; it goes round the loop for a fresh
            // value.
            throw core::IoError("No random source for the DNS query id", errno);
        }
    }
}

// Network byte order, high byte first: 0x0100 is written as 01, 00.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// The label's characters as ASCII bytes: each non-ASCII character becomes "?".
std::string AsciiLabel(std::string_view label) {
    std::string out;
    size_t pos = 0;
    while (pos < label.size()) {
        // NextCodePoint moves pos past the whole character, so a two-byte "é" gives a single "?".
        const char32_t c = core::Utf8::NextCodePoint(label, pos);
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

}  // namespace

std::vector<uint8_t> DohBaseProvider::BuildDnsQuery(std::string_view domain) {
    std::vector<uint8_t> query;
    query.reserve(MaxQueryBytes);
    PutU16(query, RandomQueryId());
    // Only the "recursion desired" flag is set: the resolver is to find the answer itself.
    PutU16(query, 0x0100);
    // One question and no answer, authority or additional records; with the id and flags these
    // counts make up the 12-byte header.
    PutU16(query, 1);
    PutU16(query, 0);
    PutU16(query, 0);
    PutU16(query, 0);
    size_t start = 0;
    for (;;) {
        const size_t dot = domain.find('.', start);
        const std::string label = AsciiLabel(domain.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (label.size() > 255) throw core::ArgumentError("domain", "A label of the name is longer than 255 characters.");
        if (query.size() + 1 + label.size() > MaxQueryBytes)
            throw core::ArgumentError("domain", "The name does not fit a DNS query.");
        // Each label is a length byte followed by its characters: "example.com" becomes 7,
        // "example", 3, "com". The length has to fit one byte, hence the limit of 255 above.
        query.push_back(static_cast<uint8_t>(label.size() & 0xFF));
        query.insert(query.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // The five bytes are the zero that ends the name, two for the type and two for the class (1,
    // Internet).
    if (query.size() + 5 > MaxQueryBytes) throw core::ArgumentError("domain", "The name does not fit a DNS query.");
    query.push_back(0);
    PutU16(query, TxtType);
    PutU16(query, 1);
    return query;
}

std::string DohBaseProvider::ToBase64Url(std::span<const uint8_t> bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Rounded up to whole groups of four: 4 bytes reserve 8 characters although only 6 are
    // written.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    // One leftover byte gives two characters and two give three, without "=" padding, as the GET
    // form of DNS over HTTPS demands. The single byte FF becomes "_w".
    if (i + 1 == bytes.size()) {
        const uint32_t v = bytes[i] << 16;
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
    }
    return out;
}

bool DohBaseProvider::Ensure(std::span<const uint8_t> bytes, int32_t p, int32_t n) {
    // The sum is taken in 64 bits, so a position near the int32_t maximum cannot overflow and pass
    // the test.
    return p >= 0 && n >= 0 && static_cast<int64_t>(p) + n <= static_cast<int64_t>(bytes.size());
}

// Does no bounds check: the caller must already know that two bytes are left at p. TryReadU16 is
// the checked form.
uint16_t DohBaseProvider::ReadU16(std::span<const uint8_t> bytes, int32_t& p) {
    const uint16_t v = static_cast<uint16_t>((bytes[p] << 8) | bytes[p + 1]);
    p += 2;
    return v;
}

bool DohBaseProvider::TryReadU16(std::span<const uint8_t> bytes, int32_t& p, uint16_t& value) {
    value = 0;
    if (!Ensure(bytes, p, 2)) return false;
    value = ReadU16(bytes, p);
    return true;
}

bool DohBaseProvider::SkipBytes(std::span<const uint8_t> bytes, int32_t& p, int32_t n) {
    if (!Ensure(bytes, p, n)) return false;
    p += n;
    return true;
}

bool DohBaseProvider::SkipName(std::span<const uint8_t> bytes, int32_t& p) {
    // The walk uses a copy, so p moves only when the whole name was read. The bytes 3, "www", 0
    // move it by 5.
    int32_t q = p;
    int labels = 0;
    for (;;) {
        if (!Ensure(bytes, q, 1)) return false;
        const uint8_t c = bytes[q];
        if (c == 0) {
            p = q + 1;
            return true;
        }
        // The two top bits set mark a compression pointer, which takes two bytes in all.
        if (c >= 192) {
            if (!Ensure(bytes, q, 2)) return false;
            p = q + 2;  // a compression pointer ends the name; it is not followed
            return true;
        }
        if (!Ensure(bytes, q + 1, c)) return false;
        q += c + 1;
        // 128 labels are accepted; the next one fails the name.
        if (++labels > MaxNameLabels) return false;
    }
}

// TXT data is a row of strings, each behind its own length byte. They become separate entries and
// are not joined: 2, "ab", 1, "c" is read as "ab" and "c".
void DohBaseProvider::ExtractTxtFromRdata(std::vector<std::string>& list, std::span<const uint8_t> rdata) {
    size_t q = 0;
    while (q < rdata.size()) {
        const size_t n = rdata[q];
        ++q;
        if (n == 0) continue;
        // A string that claims more bytes than are left ends the reading; the ones before it stay
        // in the list.
        if (q + n > rdata.size()) return;
        const std::string text = core::Utf8::Sanitize(
            std::string_view(reinterpret_cast<const char*>(rdata.data() + q), n));
        if (auto entry = domain::DnsTxtRecords::TextOf(TxtType, text)) list.push_back(std::move(*entry));
        q += n;
    }
}

std::vector<std::string> DohBaseProvider::ParseTxtRecords(std::span<const uint8_t> bytes) {
    std::vector<std::string> list;
    // The header has 12 bytes, which is what makes the six unchecked reads below valid.
    if (bytes.size() < 12) return list;
    int32_t p = 0;
    ReadU16(bytes, p);  // id: not compared with the query's
    ReadU16(bytes, p);  // flags
    const uint16_t questions = ReadU16(bytes, p);
    const uint16_t answers = ReadU16(bytes, p);
    // The authority and additional counts are read only to move past them; those sections follow
    // the answers and are not looked at.
    ReadU16(bytes, p);
    ReadU16(bytes, p);
    // A question is a name followed by two bytes each of type and class.
    for (uint16_t i = 0; i < questions; ++i)
        if (!SkipName(bytes, p) || !SkipBytes(bytes, p, 4)) return list;
    for (uint16_t i = 0; i < answers; ++i) {
        uint16_t type = 0, length = 0;
        // The order is that of a resource record: name, type, class (2 bytes), time to live (4
        // bytes), data length.
        if (!SkipName(bytes, p) || !TryReadU16(bytes, p, type) || !SkipBytes(bytes, p, 2) ||
            !SkipBytes(bytes, p, 4) || !TryReadU16(bytes, p, length))
            return list;
        if (!Ensure(bytes, p, length)) return list;
        if (type == TxtType) ExtractTxtFromRdata(list, bytes.subspan(static_cast<size_t>(p), length));
        // The declared length sets where the next record starts, for TXT records as well as for
        // the other types that are stepped over, such as CNAME.
        p += length;
    }
    return list;
}

std::string DohBaseProvider::Join(const std::string& base, std::string_view path) {
    // Trailing slashes go first, so a base ending in "/" does not give "//dns-query".
    std::string url = base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += path;
    return url;
}

std::vector<std::string> DohBaseProvider::QueryWire(const std::string& domain, bool http2, bool checkMediaType,
                                                    const core::CancellationToken& cancellationToken) const {
    try {
        const std::vector<uint8_t> query = BuildDnsQuery(domain);
        const std::string url = ApiUrl() + "?dns=" + ToBase64Url(query);
        const DohRequest::Response response = DohRequest::Get(
            url, {"Accept: " + std::string(DnsMessageMediaType)}, _settings, http2, cancellationToken);
        if (response.Status < 200 || response.Status > 299) return {};
        // Asking for HTTP/2 does not force it, since the server may settle on an older version;
        // the version really used is therefore checked afterwards.
        if (http2 && response.HttpVersion != CURL_HTTP_VERSION_2_0 && response.HttpVersion != CURL_HTTP_VERSION_3)
            return {};
        if (checkMediaType) {
            // Parameters after ";" and blanks before it are cut off, so "application/dns-message ;
            // x=1" matches. A missing content type is empty and fails.
            const std::string_view type = std::string_view(response.ContentType).substr(0, response.ContentType.find(';'));
            size_t end = type.size();
            while (end > 0 && (type[end - 1] == ' ' || type[end - 1] == '\t')) --end;
            if (type.substr(0, end) != DnsMessageMediaType) return {};
        }
        return ParseTxtRecords(std::span(reinterpret_cast<const uint8_t*>(response.Body.data()), response.Body.size()));
    } catch (...) {
        return {};
    }
}

std::vector<std::string> DohBaseProvider::GetTxtRecordsAsync(const std::string& domain,
                                                             const core::CancellationToken& cancellationToken) {
    return QueryWire(domain, false, false, cancellationToken);
}

}  // namespace launcher::infrastructure::network::dns
