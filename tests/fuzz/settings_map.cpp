// Settings documents: reading fails only with JsonReadError, and a document that reads is
// written as plain ASCII that reads back to the same map and the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonSettingsMap.h"

using namespace launcher::application::serialization;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<JsonSettingsMap> map;
    try {
        map = JsonSettingsMap::Parse(text);
    } catch (const JsonReadError&) {
        return 0;
    }
    if (!map) return 0;
    const std::string written = map->ToJson();
    for (char ch : written) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x7F || (c < 0x20 && c != '\n')) std::abort();
    }
    const std::optional<JsonSettingsMap> again = JsonSettingsMap::Parse(written);
    if (!again || again->Entries() != map->Entries() || again->ToJson() != written) std::abort();
    for (const auto& [key, value] : map->Entries()) {
        try {
            (void)map->GetString(key);
        } catch (const JsonReadError&) {
        }
        try {
            (void)map->GetInt32(key);
        } catch (const JsonReadError&) {
        }
    }
    return 0;
}
