#pragma once
// The culture of the launcher's own texts (not the page's: the page chooses its language itself).
#include <string>
#include <string_view>

#include "launcher/core/Event.h"
#include "launcher/domain/PropertyChangedEventArgs.h"

namespace launcher::domain {

class ILocalizationService {
public:
    virtual ~ILocalizationService() = default;

    // Raised on the thread that changed the culture; subscribing is safe from any thread.
    core::Event<PropertyChangedEventArgs> PropertyChanged;

    // The key's text in CurrentCulture; the key itself when there is no such text.
    virtual std::string Item(std::string_view key) const = 0;
    // A culture name: "en", "ru", "ru-RU"; "" is the invariant culture.
    virtual std::string CurrentCulture() const = 0;
    virtual void SetCurrentCulture(const std::string& cultureName) = 0;
    // The same; raises ArgumentError for a text that is no culture name.
    virtual void SetCulture(const std::string& cultureName) = 0;
};

}  // namespace launcher::domain
