#pragma once
// A resolver client that speaks the DNS wire format over an HTTPS GET (RFC 8484), and the
// query builder and answer reader it uses. The reader is bounds-safe on any input: a truncated
// or malformed answer gives the texts read up to the point where it stopped.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/network/dns/DohSettings.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"

namespace launcher::infrastructure::network::dns {

class DohBaseProvider : public IDnsProvider {
public:
    static constexpr size_t MaxQueryBytes = 512;
    static constexpr int MaxNameLabels = 128;
    static constexpr uint16_t TxtType = 16;
    static constexpr std::string_view DnsMessageMediaType = "application/dns-message";

    explicit DohBaseProvider(DohSettings settings) : _settings(std::move(settings)) {}

    // The resolver's DNS-over-HTTPS address (the base address and "/dns-query").
    virtual std::string ApiUrl() const = 0;
    std::vector<std::string> GetTxtRecordsAsync(const std::string& domain,
                                                const core::CancellationToken& cancellationToken = {}) override;

    // The TXT question for domain with a random id. Raises ArgumentError when a label has
    // more than 255 characters or the query does not fit 512 bytes.
    static std::vector<uint8_t> BuildDnsQuery(std::string_view domain);
    static std::string ToBase64Url(std::span<const uint8_t> bytes);
    static std::vector<std::string> ParseTxtRecords(std::span<const uint8_t> bytes);
    static void ExtractTxtFromRdata(std::vector<std::string>& list, std::span<const uint8_t> rdata);

    // Reader primitives over a byte view and a read position.
    static bool Ensure(std::span<const uint8_t> bytes, int32_t p, int32_t n);
    static uint16_t ReadU16(std::span<const uint8_t> bytes, int32_t& p);
    static bool TryReadU16(std::span<const uint8_t> bytes, int32_t& p, uint16_t& value);
    static bool SkipBytes(std::span<const uint8_t> bytes, int32_t& p, int32_t n);
    static bool SkipName(std::span<const uint8_t> bytes, int32_t& p);

protected:
    // The answer bytes of the wire-format request, or an empty list when it failed.
    std::vector<std::string> QueryWire(const std::string& domain, bool http2, bool checkMediaType,
                                       const core::CancellationToken& cancellationToken) const;
    // The base address without trailing "/" and with the path appended.
    static std::string Join(const std::string& base, std::string_view path);

    const DohSettings& Settings() const noexcept { return _settings; }

private:
    DohSettings _settings;
};

}  // namespace launcher::infrastructure::network::dns
