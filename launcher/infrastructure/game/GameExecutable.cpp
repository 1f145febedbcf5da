/*
 * Turns the program path from the options into a full path, a file name and a process name, and
 * finds running processes by that name. Path separators of both kinds are accepted as text,
 * whatever the platform.
 */
#include "launcher/infrastructure/game/GameExecutable.h"

#include <system_error>

#include "launcher/core/CaseFolding.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"

namespace launcher::infrastructure::game {

namespace fs = std::filesystem;

std::string GameExecutable::ProgramOrDefault(std::string_view program) {
    return std::string(program.empty() ? DefaultProgram : program);
}

fs::path GameExecutable::Resolve(const fs::path& gameFolder, std::string_view program) {
    std::error_code ec;
    // If the absolute path cannot be found, the folder is used as given instead of failing.
    fs::path root = fs::absolute(gameFolder, ec);
    if (ec) root = gameFolder;
    return utils::FileSystemUtils::ResolveInside(root.lexically_normal(), program).lexically_normal();
}

std::string GameExecutable::FileName(std::string_view program) {
    // Without a separator the whole text is the file name.
    const auto separator = program.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? program : program.substr(separator + 1));
}

std::string GameExecutable::ProcessName(std::string_view fileName) {
    // Only the last extension goes: "kv.exe" gives "kv" and "a.b.exe" gives "a.b".
    const auto dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

std::vector<std::int64_t> GameExecutable::FindProcesses(const platform::IProcessInfo& processes,
                                                        std::string_view processName) {
    std::vector<std::int64_t> found;
    if (processName.empty()) return found;
    for (const std::int64_t id : processes.ListProcessIds()) {
        const auto name = processes.GetProcessName(id);
        // The extension is cut from the running name only, so processName must come without one. A
        // process whose name cannot be read is skipped.
        if (name && core::CaseFolding::EqualsIgnoreCase(ProcessName(*name), processName)) found.push_back(id);
    }
    return found;
}

}  // namespace launcher::infrastructure::game
