// Any bytes either fail the INI read with IniParseError or give data whose written form reads
// back to the same written form (nothing lost or reordered on a rewrite); a key set in that
// data is refused or reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/core/Errors.h"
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

    // A key set in the data read (the last line of the input, a comment ";section|key|value")
    // either is refused or reads back from the written text.
    const std::size_t lastLine = bytes.rfind('\n');
    std::string_view edit = bytes.substr(lastLine == std::string_view::npos ? 0 : lastLine + 1);
    if (edit.empty() || edit.front() != ';') return 0;
    edit.remove_prefix(1);
    const std::size_t bar1 = edit.find('|');
    const std::size_t bar2 = bar1 == std::string_view::npos ? bar1 : edit.find('|', bar1 + 1);
    if (bar2 == std::string_view::npos) return 0;
    const std::string_view section = edit.substr(0, bar1);
    const std::string_view key = edit.substr(bar1 + 1, bar2 - bar1 - 1);
    const std::string_view value = edit.substr(bar2 + 1);
    try {
        reread.SetValue(section, key, value);
    } catch (const launcher::core::ArgumentError&) {
        return 0;
    }
    IniData changed;
    try {
        changed = parser.Parse(parser.Write(reread));
    } catch (const IniParseError&) {
        std::abort();  // an accepted value broke the file
    }
    if (changed.GetValue(section, key) != std::string(IniParser::Trim(value))) std::abort();
    return 0;
}
