/*
 * Converts C++ values to JSON and back by overload resolution on the member type. Write sends
 * tokens to a JsonWriter; Read takes an already parsed JsonValue. Optionals, vectors and contract
 * types call the same overload set for their contents, so nested types need no code of their own.
 * Each nested Read adds a Path link on the stack, and a value that does not fit ends the whole
 * read with a JsonReadError.
 */
#pragma once
// Writing and reading of values through their contracts. Used by LauncherJsonContext; call that.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <vector>

#include "launcher/application/serialization/JsonContract.h"
#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonValue.h"
#include "launcher/application/serialization/JsonWriter.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::application::serialization::mapping {

// Where a read failed, built only when it fails ("$.settings.showFps", "$.files[2]").
struct Path {
    // Null marks the root. Otherwise it points at a Path in a calling Read's stack frame, so a
    // Path must not be kept after that call.
    const Path* Parent = nullptr;
    std::string_view Member{};
    size_t Index = 0;
    // Chooses which of Index and Member is used; the other is ignored.
    bool IsIndex = false;

    std::string ToString() const {
        std::string out;
        AppendTo(out);
        return out;
    }

    // Goes up to the root first and appends on the way back, so the text grows from the left: "$",
    // "$.files", "$.files[2]".
    void AppendTo(std::string& out) const {
        if (!Parent) {
            out += '$';
            return;
        }
        Parent->AppendTo(out);
        if (IsIndex) {
            out += '[';
            out += std::to_string(Index);
            out += ']';
        } else {
            out += '.';
            out.append(Member.data(), Member.size());
        }
    }
};

// The message names the place and the expected type but not the value found.
[[noreturn]] inline void Fail(const Path& path, std::string_view expected) {
    std::string message = "The JSON value at '";
    path.AppendTo(message);
    message += "' could not be converted to ";
    message.append(expected.data(), expected.size());
    message += '.';
    throw JsonReadError(message);
}

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};

// Only an empty optional counts as absent; zero, false and empty text are still written.
template <class T>
bool IsAbsent(const T& value) {
    if constexpr (IsOptional<T>::value)
        return !value.has_value();
    else
        return false;
}

// ---- writing (all overloads declared before any template uses them) ----

inline void Write(JsonWriter& w, bool value) { w.Boolean(value); }
inline void Write(JsonWriter& w, int32_t value) { w.Int64(value); }
inline void Write(JsonWriter& w, int64_t value) { w.Int64(value); }
inline void Write(JsonWriter& w, double value) { w.Double(value); }
inline void Write(JsonWriter& w, const std::string& value) { w.String(value); }
inline void Write(JsonWriter& w, const JsonValue& value) { w.Value(value); }
inline void Write(JsonWriter& w, domain::WebMessageType value) {
    const std::string_view text = domain::WebMessageTypeText(value);
    if (text.empty())
        w.Int64(static_cast<int32_t>(value));  // not a member: its number, as the enum converter does
    else
        w.String(text);
}
// Declared ahead because the templates call each other. Argument-dependent lookup does not search
// this namespace for std or domain types, so an optional holding a vector would otherwise not find
// the vector overload.
template <class U>
void Write(JsonWriter& w, const std::optional<U>& value);
template <class U>
void Write(JsonWriter& w, const std::vector<U>& value);
template <JsonObjectContract T>
void Write(JsonWriter& w, const T& value);

// Null appears for an empty optional in an array or at the top level; as an object member it is
// skipped before this is called.
template <class U>
void Write(JsonWriter& w, const std::optional<U>& value) {
    if (value)
        Write(w, *value);
    else
        w.Null();
}

template <class U>
void Write(JsonWriter& w, const std::vector<U>& value) {
    w.BeginArray();
    for (const U& item : value) Write(w, item);
    w.EndArray();
}

template <JsonObjectContract T>
void Write(JsonWriter& w, const T& value) {
    w.BeginObject();
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    const auto& member = value.*(field.Pointer);
                    // Must come before Name, or a name would be written without a value. The
                    // return leaves only this field's lambda, and the comma fold goes on with the
                    // next field.
                    if (IsAbsent(member)) return;
                    w.Name(field.Name);
                    Write(w, member);
                }(),
                ...);
        },
        JsonContract<T>::Fields);
    w.EndObject();
}

// ---- reading ----

template <class I>
void ReadInteger(const JsonValue& j, I& out, const Path& path, std::string_view typeName) {
    // Works on the number's text, which must be consumed entirely: "1.0" and "1e3" fail even
    // though they are whole numbers. 3000000000 is out of range for int32_t but fits int64_t.
    if (j.GetKind() != JsonValue::Kind::Number) Fail(path, typeName);
    const std::string& text = j.NumberText();
    const char* begin = text.data();
    const char* end = begin + text.size();
    I value{};
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc{} || ptr != end) Fail(path, typeName);
    out = value;
}

inline void Read(const JsonValue& j, bool& out, const Path& path) {
    if (j.GetKind() != JsonValue::Kind::Boolean) Fail(path, "Boolean");
    out = j.AsBoolean();
}
inline void Read(const JsonValue& j, int32_t& out, const Path& path) { ReadInteger(j, out, path, "Int32"); }
inline void Read(const JsonValue& j, int64_t& out, const Path& path) { ReadInteger(j, out, path, "Int64"); }
inline void Read(const JsonValue& j, double& out, const Path& path) {
    if (j.GetKind() != JsonValue::Kind::Number) Fail(path, "Double");
    const std::string& text = j.NumberText();
    const char* end = text.data() + text.size();
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // For 1e-400 the second parse, if long double can hold it, gives a value below 1 that narrows
    // to 0. 1e400 is not below 1 and goes on to Fail.
    if (ec == std::errc::result_out_of_range && ptr == end) {
        // Too small for a double reads as the nearest one (0); too large stays an error.
        long double wide = 0;
        auto [widePtr, wideEc] = std::from_chars(text.data(), end, wide);
        if (wideEc == std::errc{} && widePtr == end && std::fabs(wide) < 1) {
            out = static_cast<double>(wide);
            return;
        }
    }
    if (ec != std::errc{} || ptr != end) Fail(path, "Double");
    out = value;
}
// Nullability is not checked: null gives the empty text.
inline void Read(const JsonValue& j, std::string& out, const Path& path) {
    if (j.IsNull()) {
        out.clear();
        return;
    }
    if (j.GetKind() != JsonValue::Kind::String) Fail(path, "String");
    out = j.AsString();
}
// Takes any kind, null included, so it cannot fail and needs no path.
inline void Read(const JsonValue& j, JsonValue& out, const Path&) { out = j; }
inline void Read(const JsonValue& j, domain::WebMessageType& out, const Path& path) {
    // Text and numbers go through the same parser, a number as its digits. Any other kind leaves
    // this empty and fails below.
    std::optional<domain::WebMessageType> value;
    if (j.GetKind() == JsonValue::Kind::String) value = domain::ParseWebMessageType(j.AsString());
    if (j.GetKind() == JsonValue::Kind::Number) value = domain::ParseWebMessageType(j.NumberText());
    if (!value) Fail(path, "WebMessageType");
    out = *value;
}
template <class U>
void Read(const JsonValue& j, std::optional<U>& out, const Path& path);
template <class U>
void Read(const JsonValue& j, std::vector<U>& out, const Path& path);
template <JsonObjectContract T>
void Read(const JsonValue& j, T& out, const Path& path);

template <class U>
void Read(const JsonValue& j, std::optional<U>& out, const Path& path) {
    // Tested before the inner type sees the value, so null for an optional string gives no value,
    // not the empty text.
    if (j.IsNull()) {
        out.reset();
        return;
    }
    U value{};
    Read(j, value, path);
    out = std::move(value);
}

template <class U>
void Read(const JsonValue& j, std::vector<U>& out, const Path& path) {
    // The old contents go first, so a null gives an empty vector and a failure further down leaves
    // a partly filled one.
    out.clear();
    if (j.IsNull()) return;
    if (j.GetKind() != JsonValue::Kind::Array) Fail(path, "an array");
    const auto& items = j.AsArray();
    out.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const Path itemPath{&path, {}, i, true};
        // A fresh element each time, so members missing from one item do not keep values from the
        // item before.
        U value{};
        Read(items[i], value, itemPath);
        out.push_back(std::move(value));
    }
}

template <JsonObjectContract T>
void Read(const JsonValue& j, T& out, const Path& path) {
    if (j.GetKind() != JsonValue::Kind::Object) Fail(path, JsonContract<T>::Name);
    // Filled apart from the target, which stays untouched if anything below throws. Members
    // missing from the input keep the defaults set here.
    T value{};
    std::string missing;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    const JsonValue* member = j.Find(field.Name);
                    if (!member) {
                        // Collects the names instead of throwing at once, so one error lists them
                        // all.
                        if (field.Required) missing += (missing.empty() ? "'" : ", '") + std::string(field.Name) + "'";
                        return;
                    }
                    const Path memberPath{&path, field.Name, 0, false};
                    Read(*member, value.*(field.Pointer), memberPath);
                }(),
                ...);
        },
        JsonContract<T>::Fields);
    // Checked after all fields, so a present member of the wrong type is reported before any
    // missing one.
    if (!missing.empty())
        throw JsonReadError(std::string("JSON deserialization for type '") + JsonContract<T>::Name +
                            "' was missing required properties including: " + missing + ".");
    out = std::move(value);
}

}  // namespace launcher::application::serialization::mapping
