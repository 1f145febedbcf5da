/*
 * Runs a TXT lookup against a JSON resolver: Run has Fetch get the body, and ParseAnswer
 * deserializes it and collects the texts. Both steps catch what is thrown inside them, so a failed
 * exchange, an unreadable body and a cancelled call look to the caller just like an answer without
 * texts.
 */
#include "launcher/infrastructure/network/dns/JsonDnsQuery.h"

#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/core/Hex.h"
#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/domain/DnsTxtRecords.h"
#include "launcher/domain/GoogleDnsResponse.h"
#include "launcher/infrastructure/network/dns/DohRequest.h"

namespace launcher::infrastructure::network::dns {

std::string JsonDnsQuery::EscapeDataString(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // char may be signed; as unsigned, bytes from 0x80 up keep their value for the tests and
        // the hex output.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            // Escaping works byte by byte: "a b" becomes "a%20b", and a two-byte UTF-8 character
            // becomes two escapes.
            out.push_back('%');
            core::Hex::AppendByte(out, c);
        }
    }
    return out;
}

bool JsonDnsQuery::Fetch(const std::string& url, const DohSettings& settings,
                         const core::CancellationToken& cancellationToken, std::string& body) {
    try {
        DohRequest::Response response = DohRequest::Get(url, {}, settings, false, cancellationToken);
        if (response.Status < 200 || response.Status > 299) return false;
        // The body is written only on success; on failure the caller's string stays as it was.
        body = std::move(response.Body);
        return true;
    } catch (...) {
        return false;
    }
}

template <class Response>
std::vector<std::string> JsonDnsQuery::ParseAnswer(std::string_view body) {
    try {
        return domain::DnsTxtRecords::FromResponse(
            application::serialization::LauncherJsonContext::Default.Deserialize<Response>(body));
    } catch (...) {
        return {};
    }
}

template <class Response>
std::vector<std::string> JsonDnsQuery::Run(const std::string& url, const DohSettings& settings,
                                           const core::CancellationToken& cancellationToken) {
    std::string body;
    if (!Fetch(url, settings, cancellationToken, body)) return {};
    return ParseAnswer<Response>(body);
}

// The template bodies are in this source file, so each answer type used elsewhere has to be
// instantiated here; a new type without these lines fails to link.
template std::vector<std::string> JsonDnsQuery::Run<domain::GoogleDnsResponse>(
    const std::string&, const DohSettings&, const core::CancellationToken&);
template std::vector<std::string> JsonDnsQuery::Run<domain::CloudflareDnsResponse>(
    const std::string&, const DohSettings&, const core::CancellationToken&);
template std::vector<std::string> JsonDnsQuery::ParseAnswer<domain::GoogleDnsResponse>(std::string_view);
template std::vector<std::string> JsonDnsQuery::ParseAnswer<domain::CloudflareDnsResponse>(std::string_view);

}  // namespace launcher::infrastructure::network::dns
