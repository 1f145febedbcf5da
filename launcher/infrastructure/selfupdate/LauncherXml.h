#pragma once
// The self-update descriptor "launcher.xml": written by the publish mode beside the package,
// read by the self-update from the mirrors. Exactly three lines, UTF-8 without a byte-order
// mark, CR LF after the first two:
//   <?xml version="1.0" encoding="utf-8"?>
//   <launcher version="1.0.8.0" hash="123" size="456" name="launcher.1.0.8.0.a.zst" date="2026-01-02 03:04:05">
//   </launcher>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::infrastructure::selfupdate {

struct LauncherXml {
    static constexpr std::string_view FileName = "launcher.xml";

    std::string Version;  // "a.b.c.d" as written; the reader's default is "0.0.0"
    std::uint32_t Hash = 0;  // xxHash32 (seed 0) of the unpacked executable
    std::int64_t Size = 0;   // length of the unpacked executable (checked before the hash)
    std::string Name;        // the archive's file name on the mirrors
    std::string Date;        // UTC "yyyy-MM-dd HH:mm:ss"

    // The descriptor's exact bytes. Attribute values are escaped as XML needs (&, <, >, "),
    // so an ordinary value is written as it stands.
    std::string ToXml() const;

    // Reads the root element "launcher" and its attributes; absent attributes take the
    // defaults "0.0.0", 0, 0, "", "". nullopt when the root element is not "launcher".
    // Raises FormatError for text that is no XML or a hash or size that is no decimal number
    // of its range (white space around it and a leading sign allowed).
    static std::optional<LauncherXml> Parse(std::string_view text);
};

}  // namespace launcher::infrastructure::selfupdate
