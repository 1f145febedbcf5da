#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/infrastructure/ini/IniData.h"
#include "launcher/infrastructure/ini/IniParseError.h"

namespace launcher::infrastructure::ini {

// Reads and writes INI text by one set of rules:
// - lines end at LF or CR LF and are trimmed; empty lines are skipped;
// - a line beginning with ";" is a comment, kept with the next section or key (or, at the end,
//   with the last section); ";" elsewhere is ordinary text;
// - "[name]" opens a section; "key = value" splits at the first "=", both sides trimmed; keys
//   before any header belong to the global section;
// - anything else, an empty section name, a section opened twice or a key twice in one section
//   fails the whole read with IniParseError.
// Written files are UTF-8 with a byte-order mark, "key = value" lines, a blank line before each
// section header and before each commented key.
class IniParser {
public:
    // The line break of written text; "\n" unless the file's reader needs another.
    explicit IniParser(std::string newLine = "\n");

    // Parses decoded (UTF-8) text. Raises IniParseError.
    IniData Parse(std::string_view text) const;
    // File bytes to text: ASCII (every byte above 0x7F becomes "?") unless a byte-order mark
    // selects UTF-8 or UTF-16 (LE or BE); invalid sequences become U+FFFD.
    static std::string DecodeFileBytes(std::string_view bytes);
    // The trimming applied to every line, name and value read: Unicode white space at both
    // ends (an invalid byte is never white space).
    static std::string_view Trim(std::string_view text);
    // Reads and parses a file. Raises FileNotFoundError when missing, IoError when it cannot be
    // read or is not a regular file, IniParseError when the text breaks the rules.
    IniData ReadFile(const std::filesystem::path& path) const;

    // The text of the data, without byte-order mark.
    std::string Write(const IniData& data) const;
    // Replaces the file atomically with the byte-order mark and the text. Raises IoError.
    void WriteFile(const std::filesystem::path& path, const IniData& data) const;

private:
    std::string _newLine;
};

}  // namespace launcher::infrastructure::ini
