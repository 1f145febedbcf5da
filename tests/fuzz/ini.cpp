// Any bytes either fail the INI read with IniParseError or give data whose written form reads
// back to the same written form (nothing lost or reordered on a rewrite).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/infrastructure/ini/IniParser.h"

using launcher::infrastructure::ini::IniData;
using launcher::infrastructure::ini::IniParseError;
using launcher::infrastructure::ini::IniParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const IniParser parser;
    IniData parsed;
    try {
        parsed = parser.Parse(IniParser::DecodeFileBytes(bytes));
    } catch (const IniParseError&) {
        return 0;
    }
    const std::string written = parser.Write(parsed);
    IniData reread;
    try {
        reread = parser.Parse(written);
    } catch (const IniParseError&) {
        std::abort();  // our own output must always be readable
    }
    if (parser.Write(reread) != written) std::abort();
    // Lookups of every key read give back the value read.
    for (const auto& section : reread.Sections())
        for (const auto& key : section.Keys())
            if (reread.GetValue(section.Name(), key.Name) != key.Value) std::abort();
    return 0;
}
