/*
 * Keeps the sections of an INI file in order and finds them by name through an index of pointers
 * into the section list. Lookups go through FindSection, which answers the empty name with the
 * global section, held outside list and index. List and index must change together, as they do in
 * AddSectionUnchecked.
 */
#include "launcher/infrastructure/ini/IniData.h"

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/IniParser.h"

namespace launcher::infrastructure::ini {

// A copied index would still point at the other object's sections, so it is built anew over the
// copied list.
IniData::IniData(const IniData& other) : _global(other._global), _sections(other._sections) {
    RebuildIndex();
}

IniData& IniData::operator=(const IniData& other) {
    if (this != &other) {
        _global = other._global;
        _sections = other._sections;
        RebuildIndex();
    }
    return *this;
}

void IniData::RebuildIndex() {
    _index.clear();
    for (auto& section : _sections) _index.emplace(section.Name(), &section);
}

IniSection* IniData::FindSection(std::string_view name) {
    if (name.empty()) return &_global;
    auto it = _index.find(std::string(name));
    return it == _index.end() ? nullptr : it->second;
}

const IniSection* IniData::FindSection(std::string_view name) const {
    if (name.empty()) return &_global;
    auto it = _index.find(std::string(name));
    return it == _index.end() ? nullptr : it->second;
}

IniSection& IniData::GetOrAddSection(std::string_view name) {
    // Looking up first means the empty name yields the global section and is never added to the
    // list.
    if (IniSection* existing = FindSection(name)) return *existing;
    // A name with white space at an end would read back as another section, or as a second
    // "[name]" that makes the whole file unreadable.
    if (name.find_first_of("\r\n") != std::string_view::npos || IniParser::Trim(name).size() != name.size())
        throw core::ArgumentError("name", "An INI section name cannot contain a line break nor begin or end with white space.");
    return AddSectionUnchecked(std::string(name));
}

IniSection& IniData::AddSectionUnchecked(std::string name) {
    // A deque does not move its elements when it grows at the end, so the pointers in the index
    // stay valid; a vector could break them.
    IniSection& added = _sections.emplace_back(std::move(name));
    _index.emplace(added.Name(), &added);
    return added;
}

std::optional<std::string> IniData::GetValue(std::string_view section, std::string_view key) const {
    const IniSection* found = FindSection(section);
    return found ? found->GetValue(key) : std::nullopt;
}

void IniData::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // Checked before the section is created, so that a refused key or value leaves no new, empty
    // section behind.
    IniSection::CheckKeyAndValue(key, value);
    GetOrAddSection(section).SetValue(key, value);
}

}  // namespace launcher::infrastructure::ini
