#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "launcher/application/serialization/JsonContracts.h"
#include "launcher/application/serialization/JsonMapping.h"
#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/JsonSettingsMap.h"
#include "launcher/application/serialization/JsonValue.h"
#include "launcher/application/serialization/JsonWriter.h"
#include "launcher/domain/WebMessageBase.h"

namespace launcher::application::serialization {

// The one JSON contract registry. Every JSON text the launcher writes or reads passes through
// LauncherJsonContext::Default under one option set:
// - writing: the contract's names; a type's own members in declaration order (messages end
//   with "type"); null members left out, empty lists written as []; two-space indentation with
//   "\n" line ends; plain-ASCII escaping (see JsonWriter);
// - reading: names with case; unknown members skipped at every level; wrong JSON kinds,
//   fractions for integers and numbers out of range fail; comments, trailing commas and more
//   than 64 levels fail; required members enforced; a failure raises JsonReadError and gives
//   nothing partial.
// The registered types are the contract types of JsonContracts.h, lists of them, and the values
// bool, int32_t, int64_t, double, std::string, std::vector<std::string>, their optionals,
// WebMessageType, JsonValue and JsonSettingsMap. Using any other type does not compile.
// Stateless: safe from any thread.
class LauncherJsonContext {
public:
    template <class T>
    static constexpr bool IsRegistered = [] {
        if constexpr (JsonObjectContract<T>) return true;
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                           std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
                           std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::optional<bool>> ||
                           std::is_same_v<T, std::optional<int32_t>> || std::is_same_v<T, domain::WebMessageType> ||
                           std::is_same_v<T, JsonValue> || std::is_same_v<T, JsonSettingsMap>)
            return true;
        else if constexpr (mapping::IsOptional<T>::value) return JsonObjectContract<typename T::value_type>;
        else if constexpr (mapping::IsVector<T>::value) return JsonObjectContract<typename T::value_type>;
        else return false;
    }();

    static const LauncherJsonContext Default;

    // The JSON text of the value under its type's contract.
    template <class T>
    std::string Serialize(const T& value) const {
        static_assert(IsRegistered<T>, "LauncherJsonContext provides no contract for this type");
        if constexpr (domain::WebMessageBase<T>) static_assert(EndsWithType<T>(), "a message must end with \"type\"");
        if constexpr (std::is_same_v<T, JsonSettingsMap>) {
            return value.ToJson();
        } else {
            JsonWriter writer;
            mapping::Write(writer, value);
            return writer.Take();
        }
    }

    // A new value read from the text; nullopt when the text is the literal null (for types that
    // can be null: texts, lists, objects; for flags and numbers null fails).
    template <class T>
    std::optional<T> Deserialize(std::string_view json) const {
        static_assert(IsRegistered<T>, "LauncherJsonContext provides no contract for this type");
        if constexpr (std::is_same_v<T, JsonSettingsMap>) {
            return JsonSettingsMap::Parse(json);
        } else {
            return FromValue<T>(JsonReader::Parse(json));
        }
    }

    // The typed single-value conversions over an already parsed value (settings values).
    template <class T>
    std::optional<T> FromValue(const JsonValue& value) const {
        static_assert(IsRegistered<T>, "LauncherJsonContext provides no contract for this type");
        static_assert(!std::is_same_v<T, JsonSettingsMap>, "use JsonSettingsMap::Parse");
        constexpr bool nullable = std::is_same_v<T, std::string> || JsonObjectContract<T> ||
                                  mapping::IsVector<T>::value;
        if constexpr (std::is_same_v<T, JsonValue>) {
            return value;
        } else {
            if constexpr (nullable)
                if (value.IsNull()) return std::nullopt;
            T result{};
            mapping::Read(value, result, mapping::Path{});
            return result;
        }
    }

    template <class T>
    JsonValue ToValue(const T& value) const {
        if constexpr (std::is_same_v<T, JsonValue>)
            return value;
        else
            return JsonReader::Parse(Serialize(value));
    }

private:
    LauncherJsonContext() = default;

    template <class T>
    static consteval bool EndsWithType() {
        constexpr auto& fields = JsonContract<T>::Fields;
        constexpr size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
        return count > 0 && std::string_view(std::get<count - 1>(fields).Name) == "type";
    }
};

inline const LauncherJsonContext LauncherJsonContext::Default{};

}  // namespace launcher::application::serialization
