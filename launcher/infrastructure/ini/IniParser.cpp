/*
 * Turns INI files into IniData and back. ReadFile loads the bytes, DecodeFileBytes makes them
 * UTF-8 by their byte-order mark, and Parse goes through the lines once, holding the section now
 * open and the comments still waiting for an owner. Write emits the same structure as text, and
 * WriteFile puts the mark in front that makes a later read decode it as UTF-8. The parser keeps
 * only its line break, so one instance can serve many files.
 */
#include "launcher/infrastructure/ini/IniParser.h"

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Utf8.h"
#include "launcher/core/WhiteSpace.h"
#include "launcher/infrastructure/ini/RegularFile.h"

namespace launcher::infrastructure::ini {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

}  // namespace

IniParser::IniParser(std::string newLine) : _newLine(std::move(newLine)) {}

std::string IniParser::DecodeFileBytes(std::string_view bytes) {
    if (bytes.substr(0, 3) == Utf8Bom) return core::Utf8::Sanitize(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return core::Utf8::FromUtf16Le(bytes.substr(2));
    if (bytes.substr(0, 2) == "\xFE\xFF") return core::Utf8::FromUtf16Be(bytes.substr(2));
    std::string text(bytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    return text;
}

std::string_view IniParser::Trim(std::string_view text) { return core::WhiteSpace::Trim(text); }

IniData IniParser::Parse(std::string_view text) const {
    IniData data;
    IniSection* current = &data.Global();
    std::vector<std::string> pendingComments;

    std::size_t lineStart = 0;
    // The bound includes text.size() because substr accepts that position. "a=1" has size 3: its
    // line ends at 3, lineStart becomes 4 and the loop stops. "a=1\n" has size 4 and makes one
    // more pass over an empty line.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = Trim(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        // Waiting comments survive a blank line, so they still go to the next key or header below
        // it.
        if (line.empty()) continue;

        if (line.front() == ';') {
            pendingComments.emplace_back(line.substr(1));
            continue;
        }

        // Both ends must match: "[a]=1" is no header but the key "[a]" with value "1".
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (name.empty()) throw IniParseError("Section name is empty");
            if (data.ContainsSection(name))
                throw IniParseError("Duplicate section with name '" + name + "' on line '" +
                                    std::string(line) + "'");
            // The pointer stays good while later sections are added, and the keys that follow go
            // to this section.
            current = &data.AddSectionUnchecked(name);
            current->LeadingComments() = std::move(pendingComments);
            pendingComments.clear();
            continue;
        }

        // Only the first "=" splits: "a = b = c" gives key "a" and value "b = c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            throw IniParseError("Unknown file format. Couldn't parse the line: '" + std::string(line) + "'.");

        IniKeyData key{std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1))),
                       std::move(pendingComments)};
        pendingComments.clear();
        // Tested here because AddKey would only return false and the second value would be lost
        // without an error.
        if (current->ContainsKey(key.Name))
            throw IniParseError("Duplicated key '" + key.Name + "' found in section '" + current->Name());
        current->AddKey(std::move(key));
    }

    // Comments after the last key stay at the end of the file: with the last section, or with
    // the global keys when the file has no section.
    if (!pendingComments.empty()) {
        auto& trailing = current->TrailingComments();
        trailing.insert(trailing.end(), std::make_move_iterator(pendingComments.begin()),
                        std::make_move_iterator(pendingComments.end()));
    }
    return data;
}

IniData IniParser::ReadFile(const std::filesystem::path& path) const {
    return Parse(DecodeFileBytes(RegularFile::ReadAllBytes(path)));
}

std::string IniParser::Write(const IniData& data) const {
    std::string out;
    auto writeComments = [&](const std::vector<std::string>& comments) {
        for (const auto& comment : comments) out.append(";").append(comment).append(_newLine);
    };
    auto writeKeys = [&](const IniSection& section) {
        for (const auto& key : section.Keys()) {
            if (!key.Comments.empty()) {
                out.append(_newLine);
                writeComments(key.Comments);
            }
            out.append(key.Name).append(" = ").append(key.Value).append(_newLine);
        }
    };

    // Global keys must come before the first header, since a reader would otherwise count them to
    // the section above them.
    writeKeys(data.Global());
    writeComments(data.Global().TrailingComments());
    for (const auto& section : data.Sections()) {
        // The blank line only separates, so without global text the first section starts the
        // output directly.
        if (!out.empty()) out.append(_newLine);
        writeComments(section.LeadingComments());
        out.append("[").append(section.Name()).append("]").append(_newLine);
        writeKeys(section);
        writeComments(section.TrailingComments());
    }
    return out;
}

void IniParser::WriteFile(const std::filesystem::path& path, const IniData& data) const {
    // Without the mark, DecodeFileBytes would replace each non-ASCII byte with "?" on the next
    // read.
    std::string bytes(Utf8Bom);
    bytes += Write(data);
    core::AtomicFile::WriteAllText(path, bytes);
}

}  // namespace launcher::infrastructure::ini
