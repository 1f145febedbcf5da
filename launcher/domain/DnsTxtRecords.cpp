/*
 * Turns a resolver's JSON answer into a list of TXT texts: both public overloads run one shared
 * loop, which lets TextOf decide record by record what counts and how it is cleaned.
 */
#include "launcher/domain/DnsTxtRecords.h"

#include <cstdint>

#include "launcher/core/WhiteSpace.h"

namespace launcher::domain {
namespace {

// Works for either resolver, whose response types differ only in their tag.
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
    std::string_view text = core::WhiteSpace::Trim(*data);
    // Tested before the quotes go, so data of just two double quotes still counts and gives an
    // empty string, not nullopt.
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
