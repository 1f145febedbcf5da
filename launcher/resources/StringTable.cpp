/*
 * Holds the launcher's texts in a compile-time array and finds one by key and culture name. Find
 * does a binary search over the keys and then picks the Russian or the English column, as
 * IsRussian decides. The search depends on the key order, which is checked while compiling. Views
 * handed out point into string literals, so they stay valid for the whole run.
 */
#include "launcher/resources/StringTable.h"

#include <algorithm>
#include <array>

#include "launcher/core/CaseFolding.h"

namespace launcher::resources {
namespace {

// Sorted by key for the binary search in Find.
constexpr std::array<StringTable::Entry, 19> Texts{{
    {"Downloading_Message", "Downloading WebView2 Runtime installer...",
     "Загрузка установщика WebView2 Runtime..."},
    {"Downloading_Title", "Downloading WebView2 Runtime...", "Загрузка WebView2 Runtime..."},
    {"Error_Title", "Error", "Ошибка"},
    {"InitializationFailed_Message", "Failed to initialize WebView2: {0}",
     "Не удалось инициализировать WebView2: {0}"},
    {"InstallFailed_Message", "Failed to install WebView2 Runtime: {0}",
     "Не удалось установить WebView2 Runtime: {0}"},
    {"InstallFailed_Title", "Installation Failed", "Ошибка установки"},
    {"Installing_Message", "Installing WebView2 Runtime...", "Установка WebView2 Runtime..."},
    {"NotInstalled_Message", "WebView2 Runtime is not installed. Do you want to download and install it now?",
     "WebView2 Runtime не установлен. Хотите скачать и установить его сейчас?"},
    {"NotInstalled_Title", "WebView2 Runtime Required", "Требуется WebView2 Runtime"},
    {"SelfUpdate_Decompressing", "Decompressing update...", "Распаковка обновления..."},
    {"SelfUpdate_Downloading", "Downloading update...", "Загрузка обновления..."},
    {"SelfUpdate_Title", "Launcher Update", "Обновление лаунчера"},
    {"SelfUpdate_Verifying", "Verifying update integrity...", "Проверка целостности обновления..."},
    {"VCRuntime_InstallFailed_Message",
     "Failed to install Microsoft Visual C++ redistributable.\r\n\r\nThe application will now exit.",
     "Не удалось установить Microsoft Visual C++ redistributable.\r\n\r\nПриложение будет закрыто."},
    {"VCRuntime_InstallFailed_Title", "Installation Failed", "Ошибка установки"},
    {"VCRuntime_RestartFailed_Message",
     "Failed to initiate system restart.\r\n\r\nPlease restart your computer manually to complete installation.",
     "Не удалось инициировать перезагрузку системы.\r\n\r\n"
     "Пожалуйста, перезагрузите компьютер вручную для завершения установки."},
    {"VCRuntime_RestartFailed_Title", "Restart Failed", "Ошибка перезагрузки"},
    {"VCRuntime_RestartRequired_Message",
     "A system restart is required to complete the game client install operation.\r\n\r\n"
     "Warning: Restarting will close all applications. Save your work before proceeding.\r\n\r\n"
     "Do you want to restart your computer now?",
     "Для завершения установки игрового клиента требуется перезагрузка системы.\r\n\r\n"
     "Внимание: Перезагрузка закроет все приложения. Сохраните свою работу перед продолжением.\r\n\r\n"
     "Вы хотите перезагрузить компьютер сейчас?"},
    {"VCRuntime_RestartRequired_Title", "Restart Required", "Требуется перезагрузка"},
}};

// The comparison is strict, so a duplicate key fails as well as a misplaced one. Order is by
// character code, with capitals before small letters: "InstallFailed_Title" comes before
// "Installing_Message" because 'F' is less than 'i'.
constexpr bool SortedByKey() {
    for (size_t i = 1; i < Texts.size(); ++i)
        if (!(Texts[i - 1].Key < Texts[i].Key)) return false;
    return true;
}
// A new text must go to its sorted place, and the array size must grow with it. A size larger than
// the list leaves entries with empty keys at the end, which also breaks the order and stops the
// build here.
static_assert(SortedByKey(), "the text table must stay sorted by key");

}  // namespace

// The table only refers to Texts, which has static storage, so the span cannot outlive its
// entries.
const StringTable& StringTable::Default() {
    static const StringTable table{std::span<const Entry>(Texts)};
    return table;
}

bool StringTable::IsRussian(std::string_view cultureName) {
    // Comparing two letters is not enough: "run" starts with "ru" but has 'n' where a separator
    // must stand. The length tests come first so that neither a one-letter name nor "ru" itself
    // leads to a read of cultureName[2] past the end.
    if (cultureName.size() < 2 || !core::CaseFolding::EqualsIgnoreCase(cultureName.substr(0, 2), "ru")) return false;
    return cultureName.size() == 2 || cultureName[2] == '-' || cultureName[2] == '_';
}

std::optional<std::string_view> StringTable::Find(std::string_view key, std::string_view cultureName) const {
    const auto it = std::lower_bound(_entries.begin(), _entries.end(), key,
                                     [](const Entry& entry, std::string_view k) { return entry.Key < k; });
    // lower_bound gives the first key not less than the wanted one, which need not be equal:
    // "Error" lands on "Error_Title" and counts as missing. A key after the last entry gives
    // end(), which must be tested before it is dereferenced. Keys are matched with their letter
    // case.
    if (it == _entries.end() || it->Key != key) return std::nullopt;
    return IsRussian(cultureName) ? it->Russian : it->English;
}

}  // namespace launcher::resources
