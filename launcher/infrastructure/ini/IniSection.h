#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/infrastructure/ini/IniKeyData.h"

namespace launcher::infrastructure::ini {

// A named group of keys; keys keep the order in which they were read or first added and are
// compared with regard to case.
class IniSection {
public:
    explicit IniSection(std::string name = {});

    const std::string& Name() const noexcept { return _name; }
    const std::vector<IniKeyData>& Keys() const noexcept { return _keys; }

    // Comment lines written above the "[name]" header and after the section's last key.
    std::vector<std::string>& LeadingComments() noexcept { return _leadingComments; }
    const std::vector<std::string>& LeadingComments() const noexcept { return _leadingComments; }
    std::vector<std::string>& TrailingComments() noexcept { return _trailingComments; }
    const std::vector<std::string>& TrailingComments() const noexcept { return _trailingComments; }

    bool ContainsKey(std::string_view key) const;
    const IniKeyData* FindKey(std::string_view key) const;
    std::optional<std::string> GetValue(std::string_view key) const;

    // A present key keeps its place and comments; a new one goes to the end. Raises
    // ArgumentError when the key or value holds a line break, or the key holds "=", begins or
    // ends with white space or begins with ";" or "[", since the file could no longer be read
    // back as written.
    void SetValue(std::string_view key, std::string_view value);
    // Raises the ArgumentError of SetValue for texts it would refuse.
    static void CheckKeyAndValue(std::string_view key, std::string_view value);
    // Adds a key that is not present yet; false (and nothing changed) when it is.
    bool AddKey(IniKeyData key);
    bool RemoveKey(std::string_view key);

private:
    std::string _name;
    std::vector<IniKeyData> _keys;
    std::unordered_map<std::string, std::size_t> _index;
    std::vector<std::string> _leadingComments;
    std::vector<std::string> _trailingComments;
};

}  // namespace launcher::infrastructure::ini
