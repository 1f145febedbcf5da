#pragma once
#include "launcher/domain/DnsJsonAnswer.h"

namespace launcher::domain {

// The records of the resolver at the installation's GoogleDnsUrl, under their own names.
struct GoogleDnsJson {
    static constexpr const char* AnswerName = "GoogleDnsAnswer";
    static constexpr const char* ResponseName = "GoogleDnsResponse";
};

using GoogleDnsAnswer = DnsJsonAnswer<GoogleDnsJson>;

}  // namespace launcher::domain
