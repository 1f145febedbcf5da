/*
 * Keeps the settings as one vector of key and raw JSON value, filled from text by Parse and turned
 * back into text by ToJson. Keys are found by linear scan, and the typed getters and setters are
 * thin layers over Find and Set. Set replaces an existing key instead of adding a second one, so
 * keys stay unique as long as Parse starts from a member list without duplicates.
 */
#include "launcher/application/serialization/JsonSettingsMap.h"

#include "launcher/application/serialization/JsonMapping.h"
#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/JsonWriter.h"

namespace launcher::application::serialization {

std::optional<JsonSettingsMap> JsonSettingsMap::Parse(std::string_view json) {
    JsonValue document = JsonReader::Parse(json);
    // Must come before the kind check, which would otherwise raise for null too.
    if (document.IsNull()) return std::nullopt;
    if (document.GetKind() != JsonValue::Kind::Object)
        throw JsonReadError("The JSON value at '$' could not be converted to a settings map.");
    JsonSettingsMap map;
    // Takes over the document's member vector whole. Nothing is merged here, so unique keys rest
    // on the reader having folded duplicates.
    map._entries = std::move(document.AsObject());
    return map;
}

std::string JsonSettingsMap::ToJson() const {
    JsonWriter writer;
    writer.BeginObject();
    for (const auto& [key, value] : _entries) {
        writer.Name(key);
        writer.Value(value);
    }
    writer.EndObject();
    return writer.Take();
}

bool JsonSettingsMap::Contains(std::string_view key) const { return Find(key) != nullptr; }

// The pointer reaches into _entries, so a later Set that appends, or a Remove, can leave it
// dangling.
const JsonValue* JsonSettingsMap::Find(std::string_view key) const {
    for (const auto& [name, value] : _entries)
        if (name == key) return &value;
    return nullptr;
}

void JsonSettingsMap::Set(std::string_view key, JsonValue value) {
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(std::string(key), std::move(value));
}

bool JsonSettingsMap::Remove(std::string_view key) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->first == key) {
            _entries.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<std::string> JsonSettingsMap::GetString(std::string_view key) const {
    const JsonValue* value = Find(key);
    if (!value || value->IsNull()) return std::nullopt;
    std::string text;
    mapping::Read(*value, text, mapping::Path{nullptr, key});
    return text;
}

std::optional<int32_t> JsonSettingsMap::GetInt32(std::string_view key) const {
    const JsonValue* value = Find(key);
    // Null is not caught here as in GetString; it goes on to mapping::Read, which raises for it.
    if (!value) return std::nullopt;
    int32_t number = 0;
    mapping::Read(*value, number, mapping::Path{});
    return number;
}

void JsonSettingsMap::SetString(std::string_view key, std::string value) { Set(key, JsonValue::String(std::move(value))); }

void JsonSettingsMap::SetInt32(std::string_view key, int32_t value) { Set(key, JsonValue::Int32(value)); }

}  // namespace launcher::application::serialization
