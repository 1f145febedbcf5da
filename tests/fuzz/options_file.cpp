// Any text either gives no record or a record that keeps the options file's rules: addresses
// without repeats, one patch list per language key stored under its own language, no empty mask.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "launcher/infrastructure/parsers/OptionsFileParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using launcher::infrastructure::parsers::OptionsFileParser;
    static const OptionsFileParser parser(launcher::infrastructure::logging::Logger::Null());
    const auto options = parser.ParseAsync(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!options) return 0;
    for (const auto* list : {&options->DomainUrlList, &options->LoginIpsList})
        if (std::set<std::string>(list->begin(), list->end()).size() != list->size()) std::abort();
    std::set<std::string> keys;
    for (const auto& [key, info] : options->PatchLists) {
        if (!keys.insert(key).second || info.Language != key) std::abort();
        if (options->GetPatchListVersion(key) != info.Version) std::abort();
    }
    for (const auto* masks : {&options->HardCheckFiles, &options->SoftCheckFiles})
        for (const auto& mask : *masks)
            if (mask.empty()) std::abort();
    if (!options->DefaultCompressionType) std::abort();
    return 0;
}
