#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "launcher/domain/ILocalizationService.h"

namespace launcher::resources {

// Chooses the language of the launcher's texts once, when it is made: Russian when the user's
// formatting culture names "ru" anywhere (ignoring case), English otherwise. Choosing sets
// Strings::Culture, unless the culture already is the chosen one: then the texts keep
// following the user's interface culture.
class LocalizationService final : public domain::ILocalizationService {
public:
    static constexpr std::string_view LogCategory = "Launcher.Resources.LocalizationService";

    // From the user's formatting culture (UserLocale).
    LocalizationService();
    // From the given formatting culture name (tests).
    explicit LocalizationService(std::string processCultureName);

    std::string Item(std::string_view key) const override;
    std::string CurrentCulture() const override;
    void SetCurrentCulture(const std::string& cultureName) override;
    void SetCulture(const std::string& cultureName) override;

    // "" or letters and digits in parts of 1 to 8 joined by "-" (or "_"), the first of 2 or 3 letters.
    static bool IsCultureName(std::string_view name) noexcept;

private:
    mutable std::mutex _lock;
    std::string _currentCulture;
};

}  // namespace launcher::resources
