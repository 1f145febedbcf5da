/*
 * Appends JSON text to one string as the calls arrive, with a stack of open arrays and objects
 * that settles commas and indentation. Names and values pass through BeforeValue first, which
 * writes whatever must separate them from what came before. Callers must match each Begin with its
 * End and call Name before each value inside an object. Take moves the text out, so it belongs
 * after the last write.
 */
#include "launcher/application/serialization/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "launcher/core/Errors.h"
#include "launcher/core/Hex.h"
#include "launcher/core/Utf8.h"

namespace launcher::application::serialization {
namespace {

// Writes the high byte first, so '<' (0x3C) gives the digits 003C.
void AppendUnit(std::string& out, uint32_t unit) {
    out += "\\u";
    core::Hex::AppendByte(out, static_cast<uint8_t>(unit >> 8));
    core::Hex::AppendByte(out, static_cast<uint8_t>(unit));
}

}  // namespace

JsonWriter::JsonWriter(bool indented) : _indented(indented) {}

void JsonWriter::AppendEscaped(std::string& out, std::string_view text) {
    out += '"';
    // The loop header has no step: the ASCII branch adds one, and NextCodePoint moves i past the
    // bytes it reads.
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                case '\\': out += "\\\\"; break;
                case '"':
                case '&':
                case '\'':
                case '+':
                case '<':
                case '>':
                case '`':
                    AppendUnit(out, c);
                    break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        AppendUnit(out, c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // An invalid sequence comes back as U+FFFD.
        const char32_t cp = core::Utf8::NextCodePoint(text, i);
        // Splits the code point into two UTF-16 units of 10 bits each: U+1F600 leaves v = 0xF600,
        // giving D83D and DE00.
        if (cp >= 0x10000) {
            const uint32_t v = cp - 0x10000;
            AppendUnit(out, 0xD800 + (v >> 10));
            AppendUnit(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUnit(out, cp);
        }
    }
    out += '"';
}

void JsonWriter::NewLine() {
    _out += '\n';
    _out.append(_levels.size() * 2, ' ');
}

// A value right after its name follows the colon directly, and a top-level value needs no
// separator. Otherwise the level's count decides: the first item sees 0 and gets no comma, later
// ones do.
void JsonWriter::BeforeValue() {
    if (_afterName) {
        _afterName = false;
        return;
    }
    if (_levels.empty()) return;
    Level& level = _levels.back();
    if (level.count++ > 0) _out += ',';
    if (_indented) NewLine();
}

void JsonWriter::BeginObject() {
    BeforeValue();
    _out += '{';
    _levels.push_back({true, 0});
}

void JsonWriter::EndObject() {
    // The count must be read before the pop, and the pop must precede NewLine so that the brace
    // lines up with the line that opened the object. An empty object stays "{}".
    const bool empty = _levels.back().count == 0;
    _levels.pop_back();
    if (!empty && _indented) NewLine();
    _out += '}';
}

void JsonWriter::BeginArray() {
    BeforeValue();
    _out += '[';
    _levels.push_back({false, 0});
}

void JsonWriter::EndArray() {
    const bool empty = _levels.back().count == 0;
    _levels.pop_back();
    if (!empty && _indented) NewLine();
    _out += ']';
}

void JsonWriter::Name(std::string_view name) {
    // The name is what counts as the member; its value skips the count through _afterName, so each
    // member adds one.
    BeforeValue();
    AppendEscaped(_out, name);
    _out += _indented ? ": " : ":";
    _afterName = true;
}

void JsonWriter::String(std::string_view value) {
    BeforeValue();
    AppendEscaped(_out, value);
}

void JsonWriter::Boolean(bool value) {
    BeforeValue();
    _out += value ? "true" : "false";
}

void JsonWriter::Int64(int64_t value) {
    BeforeValue();
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    _out.append(buffer, end);
}

void JsonWriter::Double(double value) {
    // Checked before BeforeValue, so a refused number leaves no stray comma behind.
    if (!std::isfinite(value)) throw core::ArgumentError("value", "JSON has no form for NaN or infinity.");
    BeforeValue();
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    _out.append(buffer, end);
}

void JsonWriter::RawNumber(std::string_view token) {
    // The token is not checked here, so it must already be valid JSON; text from
    // JsonValue::NumberText is.
    BeforeValue();
    _out += token;
}

void JsonWriter::Null() {
    BeforeValue();
    _out += "null";
}

// Recurses once per nesting level, using the same calls as outside callers, so a tree can also be
// written as a member or item of a larger document.
void JsonWriter::Value(const JsonValue& value) {
    switch (value.GetKind()) {
        case JsonValue::Kind::Null: Null(); break;
        case JsonValue::Kind::Boolean: Boolean(value.AsBoolean()); break;
        case JsonValue::Kind::Number: RawNumber(value.NumberText()); break;
        case JsonValue::Kind::String: String(value.AsString()); break;
        case JsonValue::Kind::Array:
            BeginArray();
            for (const JsonValue& item : value.AsArray()) Value(item);
            EndArray();
            break;
        case JsonValue::Kind::Object:
            BeginObject();
            for (const auto& [name, member] : value.AsObject()) {
                Name(name);
                Value(member);
            }
            EndObject();
            break;
    }
}

}  // namespace launcher::application::serialization
