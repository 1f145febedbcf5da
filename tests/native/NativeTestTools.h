#pragma once
// Helpers shared by the native library's tests: external reference tools and file checks.
#include <cstdio>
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

// Bytes of address space the process has mapped now (VmSize), or 0.
inline size_t MappedBytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmSize: %zu kB", &kib) == 1) break;
    std::fclose(f);
    return kib * 1024;
}

}  // namespace launcher::tests

// Fails the test (not skips it) when a reference tool of the test set-up is missing.
#define REQUIRE_TOOL(var, name)                                                                 \
    const std::string var = ::launcher::tests::FindTool(name);                                  \
    if (var.empty()) FAIL() << "required tool '" << (name) << "' not found on PATH "            \
                               "(the set-up script installs it)"
