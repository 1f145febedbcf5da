/*
 * Derives culture names and the decimal separator from the locale environment: LocaleVariable
 * picks the raw name, and ToCultureName rewrites it.
 */
#include "launcher/platform/UserLocale.h"

#include <cstdlib>
#include <locale>

namespace launcher::platform {

std::string UserLocale::LocaleVariable(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so the search goes on to the next name.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

std::string UserLocale::ToCultureName(std::string_view posixLocaleName) {
    std::string_view name = posixLocaleName;
    const size_t end = name.find_first_of(".@");
    if (end != std::string_view::npos) name = name.substr(0, end);
    // Compared after the suffix is cut, so "C.UTF-8" becomes "C" and also gives the empty name.
    if (name == "C" || name == "POSIX") return {};
    std::string culture(name);
    for (char& c : culture)
        if (c == '_') c = '-';
    return culture;
}

std::string UserLocale::FormattingCultureName() { return ToCultureName(LocaleVariable("LC_NUMERIC")); }

std::string UserLocale::UiCultureName() { return ToCultureName(LocaleVariable("LC_MESSAGES")); }

char UserLocale::DecimalSeparator() {
    const std::string name = LocaleVariable("LC_NUMERIC");
    if (name.empty()) return '.';
    try {
        // The constructor throws for an unknown locale name. The temporary locale lasts until the
        // full expression ends, which keeps the facet valid for the call.
        return std::use_facet<std::numpunct<char>>(std::locale(name)).decimal_point();
    } catch (const std::exception&) {
        return '.';  // a locale the system does not have
    }
}

}  // namespace launcher::platform
