#pragma once
// One argument bound to a hole of a message template. Arguments are captured by value when the
// event is written, so an event never refers to the caller's objects.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace launcher::infrastructure::logging {

class LogValue {
public:
    enum class Kind { Null, Boolean, Signed, Unsigned, Double, Text, Sequence };

    LogValue() noexcept = default;  // null
    static LogValue Boolean(bool value) { return LogValue(Storage(std::in_place_index<1>, value)); }
    // bits: the width of the caller's integer type, which hexadecimal formats of negative
    // numbers show ("X8" of a 32-bit -1 is "FFFFFFFF").
    static LogValue Signed(int64_t value, int bits = 64) {
        LogValue v(Storage(std::in_place_index<2>, value));
        v._bits = static_cast<uint8_t>(bits);
        return v;
    }
    static LogValue Unsigned(uint64_t value) { return LogValue(Storage(std::in_place_index<3>, value)); }
    static LogValue Double(double value) { return LogValue(Storage(std::in_place_index<4>, value)); }
    static LogValue Text(std::string value) {
        return LogValue(Storage(std::in_place_index<5>, std::move(value)));
    }
    static LogValue Sequence(std::vector<LogValue> items) {
        return LogValue(Storage(std::in_place_index<6>, std::move(items)));
    }

    Kind GetKind() const noexcept { return static_cast<Kind>(_value.index()); }
    bool IsNull() const noexcept { return _value.index() == 0; }
    bool AsBoolean() const { return std::get<1>(_value); }
    int64_t AsSigned() const { return std::get<2>(_value); }
    uint64_t AsUnsigned() const { return std::get<3>(_value); }
    double AsDouble() const { return std::get<4>(_value); }
    const std::string& AsText() const { return std::get<5>(_value); }
    const std::vector<LogValue>& AsSequence() const { return std::get<6>(_value); }

    // The value as a hole shows it without a format of its own: text as it stands, null as
    // "null", booleans as "true"/"false", numbers in invariant form, sequences as JSON arrays
    // (text items quoted).
    std::string Render() const;
    // The value with a hole's format: .NET-style numeric formats ("X8", "x", "N0", "N2", "F2",
    // "D4", "E3"); an unknown format or a non-numeric value renders as Render() does.
    std::string Render(std::string_view format) const;
    // JSON form: text quoted and escaped, everything else as Render().
    std::string RenderJson() const;

private:
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string,
                                 std::vector<LogValue>>;
    explicit LogValue(Storage value) : _value(std::move(value)) {}

    Storage _value;
    uint8_t _bits = 64;
};

namespace detail {

template <class T>
concept HasAdlToLogValue = requires(const T& v) {
    { ToLogValue(v) } -> std::convertible_to<LogValue>;
};
template <class T>
concept HasAdlToString = requires(const T& v) {
    { ToString(v) } -> std::convertible_to<std::string_view>;
};
template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view>;

}  // namespace detail

// Turns a logging argument into a LogValue. Supported: LogValue, bool, char (as text), every
// integer and floating type, text (std::string, std::string_view, const char*, char arrays;
// a null char pointer is null), std::filesystem::path (as its text), std::nullptr_t,
// std::optional<T> (null when empty), ranges of supported values (as a sequence), enumerations
// (through an ADL ToString(e) when one exists, else their number) and any type with an ADL
// ToLogValue(const T&) returning a LogValue.
template <class T>
LogValue CaptureLogValue(const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, LogValue>) {
        return value;
    } else if constexpr (detail::HasAdlToLogValue<U>) {
        return ToLogValue(value);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        return LogValue();
    } else if constexpr (std::is_same_v<U, bool>) {
        return LogValue::Boolean(value);
    } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, char8_t>) {
        return LogValue::Text(std::string(1, static_cast<char>(value)));
    } else if constexpr (std::is_enum_v<U>) {
        if constexpr (detail::HasAdlToString<U>) {
            return LogValue::Text(std::string(std::string_view(ToString(value))));
        } else if constexpr (std::is_signed_v<std::underlying_type_t<U>>) {
            return LogValue::Signed(static_cast<int64_t>(value), static_cast<int>(sizeof(U) * 8));
        } else {
            return LogValue::Unsigned(static_cast<uint64_t>(value));
        }
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        return LogValue::Signed(static_cast<int64_t>(value), static_cast<int>(sizeof(U) * 8));
    } else if constexpr (std::is_integral_v<U>) {
        return LogValue::Unsigned(static_cast<uint64_t>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return LogValue::Double(static_cast<double>(value));
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return value == nullptr ? LogValue() : LogValue::Text(std::string(value));
    } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
        return LogValue::Text(value.string());
    } else if constexpr (detail::TextLike<U>) {
        return LogValue::Text(std::string(std::string_view(value)));
    } else if constexpr (requires { value.has_value(); *value; }) {
        return value.has_value() ? CaptureLogValue(*value) : LogValue();
    } else if constexpr (std::ranges::input_range<const U>) {
        std::vector<LogValue> items;
        for (const auto& item : value) items.push_back(CaptureLogValue(item));
        return LogValue::Sequence(std::move(items));
    } else {
        static_assert(sizeof(U) == 0,
                      "no log form for this type: convert it, or give it an ADL ToLogValue()");
        return LogValue();
    }
}

}  // namespace launcher::infrastructure::logging
