#pragma once
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "launcher/infrastructure/ini/IniSection.h"

namespace launcher::infrastructure::ini {

// The content of one INI file: the unnamed global section (keys before any header) and the
// named sections in the order they were read or first added. Names are compared with regard
// to case; the empty name stands for the global section (a "[]" header cannot be read back).
// References to sections stay valid while sections are added.
class IniData {
public:
    IniData() = default;
    IniData(const IniData& other);
    IniData& operator=(const IniData& other);
    IniData(IniData&&) noexcept = default;
    IniData& operator=(IniData&&) noexcept = default;

    IniSection& Global() noexcept { return _global; }
    const IniSection& Global() const noexcept { return _global; }
    const std::deque<IniSection>& Sections() const noexcept { return _sections; }

    bool ContainsSection(std::string_view name) const { return FindSection(name) != nullptr; }
    IniSection* FindSection(std::string_view name);
    const IniSection* FindSection(std::string_view name) const;
    // The section of that name, created at the end when missing (ArgumentError for a name
    // with a line break or with white space at an end).
    IniSection& GetOrAddSection(std::string_view name);

    // None when the section or the key is missing; creates nothing.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;
    // Creates the section at the end and the key at the end of its section when missing; a
    // present key keeps its place. See IniSection::SetValue for refused texts.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

private:
    friend class IniParser;
    // The reader's own path: a name it read always reads back the same, lone CR included.
    IniSection& AddSectionUnchecked(std::string name);
    void RebuildIndex();

    IniSection _global;
    std::deque<IniSection> _sections;
    std::unordered_map<std::string, IniSection*> _index;
};

}  // namespace launcher::infrastructure::ini
