#include "launcher/domain/DnsTxtRecords.h"

#include <cstdint>

namespace launcher::domain {
namespace {

// Unicode White_Space, as the resolvers' texts may carry any of it.
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space character starting at `i`, or 0.
size_t SpaceAt(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return IsWhiteSpace(b0) ? 1 : 0;
    size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > s.size()) return 0;
    char32_t cp = b0 & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return IsWhiteSpace(cp) ? length : 0;
}

// Length of the white-space character ending just before `end`, or 0.
size_t SpaceBefore(std::string_view s, size_t end) {
    size_t start = end;
    for (int k = 0; k < 4 && start > 0; ++k) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    const size_t length = SpaceAt(s, start);
    return (length == end - start) ? length : 0;
}

std::string_view TrimWhiteSpace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t n = SpaceAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        const size_t n = SpaceBefore(s, end);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

template <class Response>
std::vector<std::string> Extract(const std::optional<Response>& response) {
    std::vector<std::string> texts;
    if (!response || !response->Answer) return texts;
    for (const auto& answer : *response->Answer)
        if (auto text = DnsTxtRecords::TextOf(answer.Type, answer.Data)) texts.push_back(std::move(*text));
    return texts;
}

}  // namespace

std::optional<std::string> DnsTxtRecords::TextOf(int32_t type, const std::optional<std::string>& data) {
    if (type != TxtRecordType || !data) return std::nullopt;
    std::string_view text = TrimWhiteSpace(*data);
    if (text.empty()) return std::nullopt;
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> DnsTxtRecords::FromResponse(const std::optional<GoogleDnsResponse>& response) {
    return Extract(response);
}

std::vector<std::string> DnsTxtRecords::FromResponse(const std::optional<CloudflareDnsResponse>& response) {
    return Extract(response);
}

}  // namespace launcher::domain
