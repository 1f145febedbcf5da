#pragma once
// Helpers shared by the native library's tests: external reference tools and file checks.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace launcher::tests {

// Full path of a program on PATH, or empty.
inline std::string FindTool(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// Single-quoted for the shell (test paths come from our own TempDir).
inline std::string Quote(const std::filesystem::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line; true when it exits with 0.
inline bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace launcher::tests

// Fails the test (not skips it) when a reference tool of the test set-up is missing.
#define REQUIRE_TOOL(var, name)                                                                 \
    const std::string var = ::launcher::tests::FindTool(name);                                  \
    if (var.empty()) FAIL() << "required tool '" << (name) << "' not found on PATH "            \
                               "(the set-up script installs it)"
