/*
 * Holds the keys of one section in a vector, for their order, and a map from each name to its
 * position there, for lookup. FindKey and SetValue go through the map, while AddKey and RemoveKey
 * change both and must keep every position right. SetValue checks its texts first; AddKey does not
 * and takes a key as the parser read it.
 */
#include "launcher/infrastructure/ini/IniSection.h"

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/IniParser.h"

namespace launcher::infrastructure::ini {

namespace {

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

IniSection::IniSection(std::string name) : _name(std::move(name)) {}

bool IniSection::ContainsKey(std::string_view key) const { return FindKey(key) != nullptr; }

// The pointer leads into the key vector, so adding or removing a key can invalidate it.
const IniKeyData* IniSection::FindKey(std::string_view key) const {
    auto it = _index.find(std::string(key));
    return it == _index.end() ? nullptr : &_keys[it->second];
}

std::optional<std::string> IniSection::GetValue(std::string_view key) const {
    if (const IniKeyData* data = FindKey(key)) return data->Value;
    return std::nullopt;
}

// A leading "[" is refused because key "[a" with value "b]" would be written as "[a = b]" and read
// back as a header; a leading ";" would make the line a comment.
void IniSection::CheckKeyAndValue(std::string_view key, std::string_view value) {
    // The reader trims names: a key with white space at an end would come back as another
    // key (or as a second copy of one, which makes the whole file unreadable).
    if (HasLineBreak(key) || key.find('=') != std::string_view::npos || IniParser::Trim(key).size() != key.size() ||
        (!key.empty() && (key.front() == ';' || key.front() == '[')))
        throw core::ArgumentError(
            "key", "An INI key cannot contain a line break or '=', begin or end with white space, nor begin with ';' or '['.");
    if (HasLineBreak(value))
        throw core::ArgumentError("value", "An INI value cannot contain a line break.");
}

void IniSection::SetValue(std::string_view key, std::string_view value) {
    CheckKeyAndValue(key, value);
    auto it = _index.find(std::string(key));
    if (it != _index.end()) {
        _keys[it->second].Value = std::string(value);
        return;
    }
    AddKey(IniKeyData{std::string(key), std::string(value), {}});
}

bool IniSection::AddKey(IniKeyData key) {
    // The size before the push is the position the new key will get. The name is copied into the
    // map before the key is moved away.
    auto [it, inserted] = _index.emplace(key.Name, _keys.size());
    if (!inserted) return false;
    _keys.push_back(std::move(key));
    return true;
}

bool IniSection::RemoveKey(std::string_view key) {
    auto it = _index.find(std::string(key));
    if (it == _index.end()) return false;
    const std::size_t position = it->second;
    _keys.erase(_keys.begin() + static_cast<std::ptrdiff_t>(position));
    _index.erase(it);
    // Later keys have moved down by one. With a, b, c at 0, 1, 2, removing b turns c's 2 into 1
    // and leaves a at 0.
    for (auto& entry : _index)
        if (entry.second > position) --entry.second;
    return true;
}

}  // namespace launcher::infrastructure::ini
