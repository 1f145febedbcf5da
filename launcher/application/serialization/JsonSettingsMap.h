#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/application/serialization/JsonValue.h"

namespace launcher::application::serialization {

// The settings document "launcher-settings.json": a map from key to a raw JSON value of any
// kind, in document order, then keys in the order they were first set. Keys are exact (case
// included). Values the system does not interpret are written back with the same content,
// re-indented and re-escaped. Not thread-safe: the settings store guards it.
class JsonSettingsMap {
public:
    using Entry = std::pair<std::string, JsonValue>;

    JsonSettingsMap() = default;

    // A JSON object becomes the map (a later duplicate key wins, in the first one's place); the
    // literal null gives nullopt; any other top-level value or malformed text raises JsonReadError.
    static std::optional<JsonSettingsMap> Parse(std::string_view json);
    // One indented object, members in map order, "\n" line ends, plain ASCII.
    std::string ToJson() const;

    bool Contains(std::string_view key) const;
    const JsonValue* Find(std::string_view key) const;
    // Replaces the value in its place, or appends the key.
    void Set(std::string_view key, JsonValue value);
    bool Remove(std::string_view key);
    size_t Size() const noexcept { return _entries.size(); }
    bool Empty() const noexcept { return _entries.empty(); }
    const std::vector<Entry>& Entries() const noexcept { return _entries; }

    // Typed single values (the registry's String and Int32 conversions).
    // Absent or null: nullopt; a value that is not a JSON string raises JsonReadError.
    std::optional<std::string> GetString(std::string_view key) const;
    // Absent: nullopt; null, a non-number, a fraction or a number outside 32 bits raises
    // JsonReadError.
    std::optional<int32_t> GetInt32(std::string_view key) const;
    void SetString(std::string_view key, std::string value);
    void SetInt32(std::string_view key, int32_t value);

private:
    std::vector<Entry> _entries;
};

}  // namespace launcher::application::serialization
