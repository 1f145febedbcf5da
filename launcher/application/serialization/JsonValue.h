#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace launcher::application::serialization {

// One JSON value kept as parsed: numbers keep their text, objects keep their member order.
class JsonValue {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;

    JsonValue() = default;  // null
    static JsonValue Boolean(bool value);
    // A JSON number token ("12", "-0.5", "1e5"), written back unchanged; anything else raises
    // core::ArgumentError, as does a double that is NaN or infinite.
    static JsonValue Number(std::string text);
    static JsonValue Int32(int32_t value);
    static JsonValue Int64(int64_t value);
    static JsonValue Double(double value);
    static JsonValue String(std::string value);
    static JsonValue MakeArray(Array items = {});
    static JsonValue MakeObject(Object members = {});

    Kind GetKind() const noexcept;
    bool IsNull() const noexcept { return GetKind() == Kind::Null; }

    // Accessors of the value's own kind; another kind raises JsonReadError.
    bool AsBoolean() const;
    const std::string& NumberText() const;
    const std::string& AsString() const;
    const Array& AsArray() const;
    Array& AsArray();
    const Object& AsObject() const;
    Object& AsObject();

    // Object members: the value under exactly that name, or nullptr.
    const JsonValue* Find(std::string_view name) const;
    // Replaces the member of that name in its place, or appends it.
    void Set(std::string name, JsonValue value);

    bool operator==(const JsonValue& other) const;

private:
    struct NumberToken {
        std::string text;
        bool operator==(const NumberToken&) const = default;
    };
    std::variant<std::monostate, bool, NumberToken, std::string, Array, Object> _value;
};

}  // namespace launcher::application::serialization
