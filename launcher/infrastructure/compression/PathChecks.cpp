/*
 * Answers questions about paths and creates parent folders, using the error-code forms of
 * std::filesystem so that each function decides itself whether a failure becomes false or an
 * IoError.
 */
#include "launcher/infrastructure/compression/PathChecks.h"

#include <filesystem>
#include <system_error>

#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::compression {

namespace {

bool IsWhiteSpace(char32_t c) {
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
        case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool PathChecks::IsNullOrWhiteSpace(std::string_view text) {
    // Decodes first, because white space such as U+3000 takes several bytes in UTF-8. Empty text
    // skips the loop and gives true.
    for (char32_t c : core::Utf8::ToUtf32(text))
        if (!IsWhiteSpace(c)) return false;
    return true;
}

bool PathChecks::FileExists(const std::string& path) noexcept {
    // A system call would stop at an embedded NUL and test a different, shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    // Links are followed, so a link to a folder counts as a folder.
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void PathChecks::CreateParentFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no folder part and needs nothing created.
    if (folder.empty()) return;
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw core::IoError("Could not create folder '" + folder.string() + "': " + ec.message(), ec.value());
}

std::uint64_t PathChecks::FileLength(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec) throw core::IoError("Could not read the length of '" + path + "': " + ec.message(), ec.value());
    return length;
}

}  // namespace launcher::infrastructure::compression
