#pragma once
// The launcher's own texts, one accessor per key, in Culture(). While no culture was set the
// texts follow the user's interface culture (UserLocale::UiCultureName).
#include <optional>
#include <string>
#include <string_view>

#include "launcher/resources/StringTable.h"

namespace launcher::resources {

class Strings {
public:
    Strings() = delete;

    static const StringTable& ResourceManager() { return StringTable::Default(); }

    static std::optional<std::string> Culture();
    // nullopt: back to the user's interface culture.
    static void SetCulture(std::optional<std::string> cultureName);

    // The key's text in Culture(); nullopt when the table has no such key.
    static std::optional<std::string> GetString(std::string_view key);

    static std::string Downloading_Message();
    static std::string Downloading_Title();
    static std::string Error_Title();
    static std::string InitializationFailed_Message();
    static std::string InstallFailed_Message();
    static std::string InstallFailed_Title();
    static std::string Installing_Message();
    static std::string NotInstalled_Message();
    static std::string NotInstalled_Title();
    static std::string SelfUpdate_Decompressing();
    static std::string SelfUpdate_Downloading();
    static std::string SelfUpdate_Title();
    static std::string SelfUpdate_Verifying();
    static std::string VCRuntime_InstallFailed_Message();
    static std::string VCRuntime_InstallFailed_Title();
    static std::string VCRuntime_RestartFailed_Message();
    static std::string VCRuntime_RestartFailed_Title();
    static std::string VCRuntime_RestartRequired_Message();
    static std::string VCRuntime_RestartRequired_Title();

    // text with every "{0}" replaced by argument (the texts are never used as format strings).
    static std::string Format(std::string_view text, std::string_view argument);
};

}  // namespace launcher::resources
