/*
 * Parses a message template once into literal and hole tokens, then renders it against a list of
 * captured arguments. The constructor splits the text, unescapes doubled braces and gives the
 * holes their argument indexes; Render only reads the tokens, so one template can serve many
 * events. Malformed holes are kept as literal text instead of raising an error.
 */
#include "launcher/infrastructure/logging/MessageTemplate.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace launcher::infrastructure::logging {
namespace {

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Parses the inside of "{...}"; false when it is no valid hole.
bool ParseHole(std::string_view inside, MessageTemplate::Token& token) {
    size_t pos = 0;
    // A leading "@" or "$" is skipped and not stored, so "{@User}" and "{User}" have the same name
    // and share an argument.
    if (pos < inside.size() && (inside[pos] == '@' || inside[pos] == '$')) ++pos;
    size_t nameStart = pos;
    while (pos < inside.size() && IsNameChar(inside[pos])) ++pos;
    if (pos == nameStart) return false;
    token.Name = std::string(inside.substr(nameStart, pos - nameStart));
    if (pos < inside.size() && inside[pos] == ',') {
        // The minus sign is part of the parsed slice: "Name,-10" yields -10. A bare "," or ",-"
        // has no number, so from_chars fails and the hole is rejected.
        size_t start = ++pos;
        if (pos < inside.size() && inside[pos] == '-') ++pos;
        while (pos < inside.size() && inside[pos] >= '0' && inside[pos] <= '9') ++pos;
        std::string_view alignment = inside.substr(start, pos - start);
        int value = 0;
        auto [ptr, ec] = std::from_chars(alignment.data(), alignment.data() + alignment.size(), value);
        if (ec != std::errc() || ptr != alignment.data() + alignment.size()) return false;
        // The range limit bounds the padding and lets AppendAligned negate the value without
        // overflow.
        if (value < -MessageTemplate::MaxAlignment || value > MessageTemplate::MaxAlignment) return false;
        token.Alignment = value;
    }
    if (pos < inside.size() && inside[pos] == ':') {
        // The format takes all the rest, so it may itself contain colons or commas, as in
        // "{Time:HH:mm}".
        token.Format = std::string(inside.substr(pos + 1));
        pos = inside.size();
    }
    // Leftover characters make the hole invalid, as the space in "{a b}" does.
    return pos == inside.size();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as
// one and padding is not cut short for non-ASCII text.
size_t CodePointCount(std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Negative alignment pads on the right, positive on the left: "abc" at -10 is followed by seven
// spaces. Text at or over the width is never truncated.
void AppendAligned(std::string& out, const std::string& text, int alignment) {
    const size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);  // at most MaxAlignment
    size_t length = CodePointCount(text);
    if (length >= width) {
        out += text;
    } else if (alignment < 0) {
        out += text;
        out.append(width - length, ' ');
    } else {
        out.append(width - length, ' ');
        out += text;
    }
}

}  // namespace

MessageTemplate::MessageTemplate(std::string_view text) {
    std::string literal;
    auto flushLiteral = [&] {
        if (literal.empty()) return;
        Token t;
        t.Text = std::move(literal);
        _tokens.push_back(std::move(t));
        // A moved-from string has an unspecified value, so it is cleared before more literal text
        // is collected.
        literal.clear();
    };

    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{') {
            if (i + 1 < text.size() && text[i + 1] == '{') {
                literal.push_back('{');
                i += 2;
                continue;
            }
            // Stops at either brace, so an unclosed hole does not swallow the next one: in "{a
            // {B}" the text "{a " stays literal and "{B}" is parsed on the next pass.
            size_t close = text.find_first_of("{}", i + 1);
            Token hole;
            if (close != std::string_view::npos && text[close] == '}' &&
                ParseHole(text.substr(i + 1, close - i - 1), hole)) {
                flushLiteral();
                hole.IsHole = true;
                // The original spelling, braces included, is what Render shows when the hole has
                // no argument.
                hole.Text = std::string(text.substr(i, close - i + 1));
                _tokens.push_back(std::move(hole));
                i = close + 1;
                continue;
            }
            // Not a hole: the text up to the next brace stays literal.
            size_t end = close == std::string_view::npos ? text.size() : (text[close] == '}' ? close + 1 : close);
            literal.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // A single "}" does not match here and is copied as it stands below.
        if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            literal.push_back('}');
            i += 2;
            continue;
        }
        literal.push_back(c);
        ++i;
    }
    flushLiteral();

    bool allPositional = true;
    bool anyHole = false;
    for (const auto& t : _tokens) {
        if (!t.IsHole) continue;
        anyHole = true;
        if (!IsDigits(t.Name)) allPositional = false;
    }
    if (!anyHole) return;
    // When every hole name is a number, the names are the indexes: "{1} {0}" shows the second
    // argument first. One non-numeric name switches the whole template to numbering by first
    // appearance, so in "{1} {Name}" the hole "1" takes argument 0.
    if (allPositional) {
        for (auto& t : _tokens) {
            if (!t.IsHole) continue;
            int index = -1;
            auto [ptr, ec] = std::from_chars(t.Name.data(), t.Name.data() + t.Name.size(), index);
            // A number too large for int gets -1, which Render treats as a hole without an
            // argument.
            t.ArgumentIndex = (ec == std::errc() && ptr == t.Name.data() + t.Name.size()) ? index : -1;
        }
        return;
    }
    std::unordered_map<std::string, int> indexByName;
    for (auto& t : _tokens) {
        if (!t.IsHole) continue;
        // The map's size before insertion is the next free index, and emplace keeps the existing
        // entry for a repeated name: "{A} {B} {A}" gets 0, 1, 0.
        auto [it, inserted] = indexByName.emplace(t.Name, static_cast<int>(indexByName.size()));
        t.ArgumentIndex = it->second;
    }
}

std::string MessageTemplate::Render(const std::vector<LogValue>& arguments) const {
    std::string out;
    for (const auto& t : _tokens) {
        if (!t.IsHole) {
            out += t.Text;
            continue;
        }
        if (t.ArgumentIndex < 0 || static_cast<size_t>(t.ArgumentIndex) >= arguments.size()) {
            out += t.Text;
            continue;
        }
        const LogValue& value = arguments[static_cast<size_t>(t.ArgumentIndex)];
        std::string text = t.Format.empty() ? value.Render() : value.Render(t.Format);
        if (t.Alignment == 0)
            out += text;
        else
            AppendAligned(out, text, t.Alignment);
    }
    return out;
}

}  // namespace launcher::infrastructure::logging
