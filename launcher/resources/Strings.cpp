/*
 * Gives the launcher's texts to the rest of the program through one process-wide culture setting.
 * An accessor passes its key to Text, which asks GetString; that takes the set culture, or the
 * interface culture while none is set, and searches the StringTable. A mutex guards the setting,
 * so it may be changed and read from different threads. Each call looks the text up afresh, so a
 * new culture applies from the next call on.
 */
#include "launcher/resources/Strings.h"

#include <mutex>

#include "launcher/platform/UserLocale.h"

namespace launcher::resources {
namespace {

// An absent culture means "follow the interface culture"; an empty name is a set culture and gives
// the English texts.
struct State {
    std::mutex lock;
    std::optional<std::string> culture;
};

// A function-local static is made on first use, under the language's own thread protection, so
// texts can be asked for even while other statics are being initialized.
State& GetState() {
    static State state;
    return state;
}

// A key without an entry shows up as the key itself, so callers always get a string.
std::string Text(std::string_view key) { return Strings::GetString(key).value_or(std::string(key)); }

}  // namespace

std::optional<std::string> Strings::Culture() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.culture;
}

void Strings::SetCulture(std::optional<std::string> cultureName) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.culture = std::move(cultureName);
}

std::optional<std::string> Strings::GetString(std::string_view key) {
    // Culture() returns a copy and releases the lock, so the search runs without it. The argument
    // of value_or is evaluated even when a culture is set.
    const std::string culture = Culture().value_or(platform::UserLocale::UiCultureName());
    const auto text = ResourceManager().Find(key, culture);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::string Strings::Format(std::string_view text, std::string_view argument) {
    constexpr std::string_view hole = "{0}";
    std::string result;
    size_t start = 0;
    // Searching goes on behind the hole just filled, so a "{0}" inside argument is left as it is.
    // In "Failed: {0}!" the hole is at 8: "Failed: " and the argument are appended, start becomes
    // 11, and the last append adds "!".
    for (size_t at = text.find(hole); at != std::string_view::npos; at = text.find(hole, start)) {
        result.append(text.substr(start, at - start)).append(argument);
        start = at + hole.size();
    }
    result.append(text.substr(start));
    return result;
}

// The keys below must match the table's keys exactly. The compiler does not check this; a mistyped
// key would be shown to the user in place of the text.
std::string Strings::Downloading_Message() { return Text("Downloading_Message"); }
std::string Strings::Downloading_Title() { return Text("Downloading_Title"); }
std::string Strings::Error_Title() { return Text("Error_Title"); }
std::string Strings::InitializationFailed_Message() { return Text("InitializationFailed_Message"); }
std::string Strings::InstallFailed_Message() { return Text("InstallFailed_Message"); }
std::string Strings::InstallFailed_Title() { return Text("InstallFailed_Title"); }
std::string Strings::Installing_Message() { return Text("Installing_Message"); }
std::string Strings::NotInstalled_Message() { return Text("NotInstalled_Message"); }
std::string Strings::NotInstalled_Title() { return Text("NotInstalled_Title"); }
std::string Strings::SelfUpdate_Decompressing() { return Text("SelfUpdate_Decompressing"); }
std::string Strings::SelfUpdate_Downloading() { return Text("SelfUpdate_Downloading"); }
std::string Strings::SelfUpdate_Title() { return Text("SelfUpdate_Title"); }
std::string Strings::SelfUpdate_Verifying() { return Text("SelfUpdate_Verifying"); }
std::string Strings::VCRuntime_InstallFailed_Message() { return Text("VCRuntime_InstallFailed_Message"); }
std::string Strings::VCRuntime_InstallFailed_Title() { return Text("VCRuntime_InstallFailed_Title"); }
std::string Strings::VCRuntime_RestartFailed_Message() { return Text("VCRuntime_RestartFailed_Message"); }
std::string Strings::VCRuntime_RestartFailed_Title() { return Text("VCRuntime_RestartFailed_Title"); }
std::string Strings::VCRuntime_RestartRequired_Message() { return Text("VCRuntime_RestartRequired_Message"); }
std::string Strings::VCRuntime_RestartRequired_Title() { return Text("VCRuntime_RestartRequired_Title"); }

}  // namespace launcher::resources
