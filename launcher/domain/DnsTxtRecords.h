#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/domain/GoogleDnsResponse.h"

namespace launcher::domain {

// The TXT texts of a JSON DNS-over-HTTPS answer, in answer order: records of type 16 whose data
// is not blank, trimmed of white space and then of every double quote at both ends (inner
// quotes stay). No response, or none with answers, gives an empty list.
class DnsTxtRecords {
public:
    static constexpr int32_t TxtRecordType = 16;

    static std::vector<std::string> FromResponse(const std::optional<GoogleDnsResponse>& response);
    static std::vector<std::string> FromResponse(const std::optional<CloudflareDnsResponse>& response);

    // One record's data as the list holds it; nullopt when the record does not count.
    static std::optional<std::string> TextOf(int32_t type, const std::optional<std::string>& data);
};

}  // namespace launcher::domain
