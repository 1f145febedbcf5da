#include "launcher/infrastructure/ini/IniParser.h"

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Utf8.h"
#include "launcher/infrastructure/ini/RegularFile.h"

namespace launcher::infrastructure::ini {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at text[pos] and sets its length; an invalid sequence is
// one byte standing for U+FFFD (never white space).
char32_t DecodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count;
    char32_t value;
    if (lead >= 0xC2 && lead < 0xE0) {
        count = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        count = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        count = 4;
        value = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    if (pos + count > text.size()) return 0xFFFD;
    for (std::size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (next & 0x3F);
    }
    length = count;
    return value;
}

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

std::string_view IniParser::Trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!IsWhiteSpace(DecodeAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 0;
        // Stray continuation bytes before `end` are not part of the character at `start`.
        if (!IsWhiteSpace(DecodeAt(text, start, length)) || start + length != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

IniData IniParser::Parse(std::string_view text) const {
    IniData data;
    IniSection* current = &data.Global();
    std::vector<std::string> pendingComments;

    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = Trim(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.empty()) continue;

        if (line.front() == ';') {
            pendingComments.emplace_back(line.substr(1));
            continue;
        }

        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (name.empty()) throw IniParseError("Section name is empty");
            if (data.ContainsSection(name))
                throw IniParseError("Duplicate section with name '" + name + "' on line '" +
                                    std::string(line) + "'");
            current = &data.AddSectionUnchecked(name);
            current->LeadingComments() = std::move(pendingComments);
            pendingComments.clear();
            continue;
        }

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            throw IniParseError("Unknown file format. Couldn't parse the line: '" + std::string(line) + "'.");

        IniKeyData key{std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1))),
                       std::move(pendingComments)};
        pendingComments.clear();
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

    writeKeys(data.Global());
    writeComments(data.Global().TrailingComments());
    for (const auto& section : data.Sections()) {
        if (!out.empty()) out.append(_newLine);
        writeComments(section.LeadingComments());
        out.append("[").append(section.Name()).append("]").append(_newLine);
        writeKeys(section);
        writeComments(section.TrailingComments());
    }
    return out;
}

void IniParser::WriteFile(const std::filesystem::path& path, const IniData& data) const {
    std::string bytes(Utf8Bom);
    bytes += Write(data);
    core::AtomicFile::WriteAllText(path, bytes);
}

}  // namespace launcher::infrastructure::ini
