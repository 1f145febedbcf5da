#pragma once
// The launcher's own texts (message boxes, the small progress windows) in English, the neutral
// texts, and Russian. A lookup in a culture other than Russian falls back to English.
#include <optional>
#include <span>
#include <string_view>

namespace launcher::resources {

class StringTable {
public:
    struct Entry {
        std::string_view Key;
        std::string_view English;
        std::string_view Russian;
    };

    // The one table carried in the executable.
    static const StringTable& Default();

    // The key's text for the culture name ("ru", "ru-RU", "en-GB", "" for the invariant
    // culture): Russian for the Russian language, English for every other; nullopt for a key
    // the table does not have.
    std::optional<std::string_view> Find(std::string_view key, std::string_view cultureName) const;
    std::span<const Entry> Entries() const noexcept { return _entries; }

    // True when the culture's language is Russian: "ru" itself or a name below it ("ru-RU").
    static bool IsRussian(std::string_view cultureName);

private:
    explicit StringTable(std::span<const Entry> entries) : _entries(entries) {}
    std::span<const Entry> _entries;
};

}  // namespace launcher::resources
