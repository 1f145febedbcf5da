/*
 * Builds, checks and compares JSON values held in a single variant, whose active alternative is
 * the value's kind. The factories start from a null value and assign one alternative; the
 * accessors test for theirs and otherwise raise through WrongKind. Number text enters only through
 * Number, which the integer and double factories also use, so it has passed the grammar check in
 * IsNumberToken. Object members sit in a vector that Find and Set scan from the front.
 */
#include "launcher/application/serialization/JsonValue.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "launcher/core/Errors.h"

#include "launcher/application/serialization/JsonReadError.h"

namespace launcher::application::serialization {
namespace {

const char* KindName(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::Null: return "Null";
        case JsonValue::Kind::Boolean: return "Boolean";
        case JsonValue::Kind::Number: return "Number";
        case JsonValue::Kind::String: return "String";
        case JsonValue::Kind::Array: return "Array";
        case JsonValue::Kind::Object: return "Object";
    }
    return "Unknown";
}

// Being noreturn, it lets the accessors end in this call without a return statement.
[[noreturn]] void WrongKind(JsonValue::Kind expected, JsonValue::Kind actual) {
    throw JsonReadError(std::string("The requested operation requires an element of type '") + KindName(expected) +
                        "', but the target element has type '" + KindName(actual) + "'.");
}

template <class I>
std::string IntegerText(I value) {
    // The longest int64_t, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the string is built from the range it returns.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, end);
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberToken(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-') ++i;
    // A leading zero must stand alone: for "012" only the "0" is consumed, the next character is
    // neither a point nor an exponent, and the final length check fails at 1 of 3.
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

}  // namespace

JsonValue JsonValue::Boolean(bool value) {
    JsonValue v;
    v._value = value;
    return v;
}

JsonValue JsonValue::Number(std::string text) {
    if (!IsNumberToken(text)) throw core::ArgumentError("text", "'" + text + "' is not a JSON number.");
    JsonValue v;
    // The wrapper type keeps a number apart from a string in the variant, though both hold a
    // std::string.
    v._value = NumberToken{std::move(text)};
    return v;
}

JsonValue JsonValue::Int32(int32_t value) { return Number(IntegerText(value)); }
JsonValue JsonValue::Int64(int64_t value) { return Number(IntegerText(value)); }

JsonValue JsonValue::Double(double value) {
    // to_chars would write words such as "inf" here, which are not JSON numbers.
    if (!std::isfinite(value)) throw core::ArgumentError("value", "JSON has no form for NaN or infinity.");
    // to_chars gives the shortest text that reads back as the same double: 0.1 becomes "0.1" and
    // 100000.0 becomes "1e+05", both of which the grammar accepts.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return Number(std::string(buffer, end));
}

JsonValue JsonValue::String(std::string value) {
    JsonValue v;
    v._value = std::move(value);
    return v;
}

JsonValue JsonValue::MakeArray(Array items) {
    JsonValue v;
    v._value = std::move(items);
    return v;
}

// Members are taken as given, duplicates included; Find and Set then act on the first one of a
// name.
JsonValue JsonValue::MakeObject(Object members) {
    JsonValue v;
    v._value = std::move(members);
    return v;
}

// Kind must list its names in the order of the variant's alternatives: index 2 is NumberToken and
// Kind::Number. Changing one order alone would mislabel values.
JsonValue::Kind JsonValue::GetKind() const noexcept { return static_cast<Kind>(_value.index()); }

bool JsonValue::AsBoolean() const {
    if (auto* b = std::get_if<bool>(&_value)) return *b;
    WrongKind(Kind::Boolean, GetKind());
}

const std::string& JsonValue::NumberText() const {
    if (auto* n = std::get_if<NumberToken>(&_value)) return n->text;
    WrongKind(Kind::Number, GetKind());
}

const std::string& JsonValue::AsString() const {
    if (auto* s = std::get_if<std::string>(&_value)) return *s;
    WrongKind(Kind::String, GetKind());
}

const JsonValue::Array& JsonValue::AsArray() const {
    if (auto* a = std::get_if<Array>(&_value)) return *a;
    WrongKind(Kind::Array, GetKind());
}

JsonValue::Array& JsonValue::AsArray() {
    if (auto* a = std::get_if<Array>(&_value)) return *a;
    WrongKind(Kind::Array, GetKind());
}

const JsonValue::Object& JsonValue::AsObject() const {
    if (auto* o = std::get_if<Object>(&_value)) return *o;
    WrongKind(Kind::Object, GetKind());
}

JsonValue::Object& JsonValue::AsObject() {
    if (auto* o = std::get_if<Object>(&_value)) return *o;
    WrongKind(Kind::Object, GetKind());
}

const JsonValue* JsonValue::Find(std::string_view name) const {
    for (const auto& [key, value] : AsObject())
        if (key == name) return &value;
    return nullptr;
}

void JsonValue::Set(std::string name, JsonValue value) {
    // Raises for anything but an object, null included, before any change is made.
    Object& members = AsObject();
    for (auto& member : members) {
        if (member.first == name) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(std::move(name), std::move(value));
}

// Numbers compare by text, so "1" and "1.0" differ, and objects with the same members in another
// order are unequal.
bool JsonValue::operator==(const JsonValue& other) const { return _value == other._value; }

}  // namespace launcher::application::serialization
