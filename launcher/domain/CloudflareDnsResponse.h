#pragma once
#include "launcher/domain/CloudflareDnsAnswer.h"
#include "launcher/domain/DnsJsonResponse.h"

namespace launcher::domain {

using CloudflareDnsResponse = DnsJsonResponse<CloudflareDnsJson>;

}  // namespace launcher::domain
