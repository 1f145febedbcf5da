#include "launcher/application/serialization/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "launcher/core/Errors.h"

namespace launcher::application::serialization {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnit(std::string& out, uint32_t unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is invalid.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& codePoint) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t cp;
    if (b0 < 0xC2) return 0;  // continuation byte or overlong lead
    if (b0 < 0xE0) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 < 0xF5) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    codePoint = cp;
    return length;
}

}  // namespace

JsonWriter::JsonWriter(bool indented) : _indented(indented) {}

void JsonWriter::AppendEscaped(std::string& out, std::string_view text) {
    out += '"';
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
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, i, cp);
        if (length == 0) {
            AppendUnit(out, 0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            const uint32_t v = cp - 0x10000;
            AppendUnit(out, 0xD800 + (v >> 10));
            AppendUnit(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUnit(out, cp);
        }
        i += length;
    }
    out += '"';
}

void JsonWriter::NewLine() {
    _out += '\n';
    _out.append(_levels.size() * 2, ' ');
}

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
    if (!std::isfinite(value)) throw core::ArgumentError("value", "JSON has no form for NaN or infinity.");
    BeforeValue();
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    _out.append(buffer, end);
}

void JsonWriter::RawNumber(std::string_view token) {
    BeforeValue();
    _out += token;
}

void JsonWriter::Null() {
    BeforeValue();
    _out += "null";
}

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
