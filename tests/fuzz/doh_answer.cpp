// Any bytes read as a wire-format DNS answer or a JSON resolver answer give a list (never a
// failure), whose entries are valid UTF-8 without a double quote at either end. White space
// is trimmed before the quotes, so what stood inside them stays, and a text of quotes only
// gives an empty entry.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "launcher/core/Utf8.h"
#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/domain/GoogleDnsResponse.h"
#include "launcher/infrastructure/network/dns/DohBaseProvider.h"
#include "launcher/infrastructure/network/dns/JsonDnsQuery.h"

using launcher::infrastructure::network::dns::DohBaseProvider;
using launcher::infrastructure::network::dns::JsonDnsQuery;

namespace {
void CheckEntries(const std::vector<std::string>& entries) {
    for (const auto& e : entries) {
        if (!launcher::core::Utf8::IsValid(e)) std::abort();
        if (!e.empty() && (e.front() == '"' || e.back() == '"')) std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckEntries(DohBaseProvider::ParseTxtRecords(std::span<const uint8_t>(data, size)));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckEntries(JsonDnsQuery::ParseAnswer<launcher::domain::GoogleDnsResponse>(text));
    CheckEntries(JsonDnsQuery::ParseAnswer<launcher::domain::CloudflareDnsResponse>(text));
    return 0;
}
