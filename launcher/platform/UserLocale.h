#pragma once
// The user's cultures as the locale environment names them, read without changing the
// process locale (numbers in files and logs never follow it). A POSIX locale name
// ("ru_RU.UTF-8@euro") becomes a culture name ("ru-RU"); "C", "POSIX" and an unset
// environment give the invariant culture "".
#include <string>
#include <string_view>

namespace launcher::platform {

class UserLocale {
public:
    UserLocale() = delete;

    // The culture numbers and dates are formatted in: LC_ALL, else LC_NUMERIC, else LANG.
    static std::string FormattingCultureName();
    // The culture texts are shown in: LC_ALL, else LC_MESSAGES, else LANG.
    static std::string UiCultureName();
    // The decimal separator of the formatting culture; '.' when its locale is not installed.
    static char DecimalSeparator();

    static std::string ToCultureName(std::string_view posixLocaleName);

private:
    static std::string LocaleVariable(const char* category);
};

}  // namespace launcher::platform
