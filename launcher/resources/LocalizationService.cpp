/*
 * Picks the language of the launcher's texts and turns a text key into a text of that language.
 * Construction starts from the user's formatting culture and narrows it to "ru" or "en". A change
 * of culture is stored under the lock, handed on to Strings and then announced through
 * PropertyChanged. Item looks up with the culture kept here, not with the one held by Strings.
 */
#include "launcher/resources/LocalizationService.h"

#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/platform/UserLocale.h"
#include "launcher/resources/Strings.h"

namespace launcher::resources {
namespace {

// Culture names are ASCII; "ignoring case" is the one folding of the code base all the same.
bool ContainsRu(std::string_view name) { return core::CaseFolding::Fold(name).find("ru") != std::string::npos; }

}  // namespace

LocalizationService::LocalizationService() : LocalizationService(platform::UserLocale::FormattingCultureName()) {}

LocalizationService::LocalizationService(std::string processCultureName) : _currentCulture(std::move(processCultureName)) {
    // "ru-RU" becomes "ru" and "de-DE" becomes "en"; a bare "en" already equals the choice, so
    // SetCurrentCulture returns early.
    SetCurrentCulture(ContainsRu(_currentCulture) ? "ru" : "en");
}

std::string LocalizationService::Item(std::string_view key) const {
    try {
        const auto text = Strings::ResourceManager().Find(key, CurrentCulture());
        if (text) return std::string(*text);
    } catch (...) {
        // Any failure of the lookup shows the key, like a missing text.
    }
    return std::string(key);
}

std::string LocalizationService::CurrentCulture() const {
    std::lock_guard guard(_lock);
    return _currentCulture;
}

void LocalizationService::SetCurrentCulture(const std::string& cultureName) {
    {
        std::lock_guard guard(_lock);
        if (core::CaseFolding::EqualsIgnoreCase(_currentCulture, cultureName)) return;
        _currentCulture = cultureName;
    }
    // The lock is released by now: a handler that reads CurrentCulture() or Item() during Raise
    // would otherwise lock the same non-recursive mutex again.
    Strings::SetCulture(cultureName);
    PropertyChanged.Raise(domain::PropertyChangedEventArgs{this, std::string()});
}

void LocalizationService::SetCulture(const std::string& cultureName) {
    if (!IsCultureName(cultureName)) throw core::ArgumentError("name", "Culture is not supported: " + cultureName);
    SetCurrentCulture(cultureName);
}

bool LocalizationService::IsCultureName(std::string_view name) noexcept {
    if (name.empty()) return true;
    size_t part = 0;
    size_t start = 0;
    // The "<=" gives a trailing separator one more round: for "ru-", start is 3, equal to the
    // size, and the empty piece is rejected. For "ru-RU", start ends at 6 and the loop stops.
    while (start <= name.size()) {
        size_t end = name.find_first_of("-_", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view piece = name.substr(start, end - start);
        if (piece.empty() || piece.size() > 8) return false;
        for (char c : piece) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            // Digits are accepted from the second part on, so "es-419" passes and "e1" does not.
            if (!letter && !(digit && part > 0)) return false;
        }
        if (part == 0 && (piece.size() < 2 || piece.size() > 3)) return false;
        ++part;
        start = end + 1;
    }
    return true;
}

}  // namespace launcher::resources
