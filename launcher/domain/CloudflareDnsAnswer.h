#pragma once
#include "launcher/domain/DnsJsonAnswer.h"

namespace launcher::domain {

// The records of the resolver at the installation's CloudflareDnsUrl, under their own names.
struct CloudflareDnsJson {
    static constexpr const char* AnswerName = "CloudflareDnsAnswer";
    static constexpr const char* ResponseName = "CloudflareDnsResponse";
};

using CloudflareDnsAnswer = DnsJsonAnswer<CloudflareDnsJson>;

}  // namespace launcher::domain
