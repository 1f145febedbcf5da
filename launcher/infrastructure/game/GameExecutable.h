#pragma once
// The game client's executable as the options file names it, and the processes running it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/platform/IProcessInfo.h"

namespace launcher::infrastructure::game {

class GameExecutable {
public:
    GameExecutable() = delete;

    // The program started when the options file names none, relative to the game folder.
    static constexpr std::string_view DefaultProgram = "system\\kv.exe";

    // The options' program path, or DefaultProgram when it is empty.
    static std::string ProgramOrDefault(std::string_view program);
    // The full, normalised path of the program inside the game folder. Raises ArgumentError
    // for a path that would lead outside it (absolute, "..", a link out of the folder).
    static std::filesystem::path Resolve(const std::filesystem::path& gameFolder, std::string_view program);
    // The file-name part of a program path, "\" or "/" separated ("system\kv.exe" gives
    // "kv.exe"); empty for a path that ends in a separator.
    static std::string FileName(std::string_view program);
    // The name processes of that file run under: the file name without its extension.
    static std::string ProcessName(std::string_view fileName);
    // The running processes whose executable, without its extension, equals processName
    // ignoring case, in the system's order. None for an empty name.
    static std::vector<std::int64_t> FindProcesses(const platform::IProcessInfo& processes,
                                                   std::string_view processName);
};

}  // namespace launcher::infrastructure::game
