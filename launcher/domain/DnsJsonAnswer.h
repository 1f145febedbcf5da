#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace launcher::domain {

// One answer record of a resolver's JSON DNS-over-HTTPS interface. The JSON resolvers write
// the same record; Resolver only makes each one's records a type of its own, read and named
// after it (GoogleDnsAnswer, CloudflareDnsAnswer).
template <class Resolver>
struct DnsJsonAnswer {
    std::optional<std::string> Name{};  // "name"
    int32_t Type = 0;                   // "type"; 16 is TXT
    int32_t Ttl = 0;                    // "TTL"
    std::optional<std::string> Data{};  // "data"; a TXT text, possibly in double quotes
};

// The resolvers at the installation's GoogleDnsUrl and CloudflareDnsUrl.
struct GoogleDnsJson;
struct CloudflareDnsJson;

using GoogleDnsAnswer = DnsJsonAnswer<GoogleDnsJson>;
using CloudflareDnsAnswer = DnsJsonAnswer<CloudflareDnsJson>;

}  // namespace launcher::domain
