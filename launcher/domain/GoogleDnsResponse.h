#pragma once
#include "launcher/domain/GoogleDnsAnswer.h"
#include "launcher/domain/DnsJsonResponse.h"

namespace launcher::domain {

using GoogleDnsResponse = DnsJsonResponse<GoogleDnsJson>;

}  // namespace launcher::domain
