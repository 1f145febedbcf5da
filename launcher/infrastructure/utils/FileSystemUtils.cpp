#include "launcher/infrastructure/utils/FileSystemUtils.h"

#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"

namespace launcher::infrastructure::utils {
namespace fs = std::filesystem;
namespace {

// Byte offset just after the first count code points of text (npos when text is shorter).
size_t OffsetAfterCodePoints(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == count) return i;
        ++seen;
    }
    return seen == count ? text.size() : std::string_view::npos;
}

size_t CodePointCount(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

bool IsInside(const fs::path& candidate, const fs::path& root) {
    auto r = root.begin(), c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator of root
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

// The parts of a game-relative path, or a reason for refusing it.
std::vector<std::string> SplitRelative(std::string_view relativePath, const char*& reason) {
    std::vector<std::string> parts;
    reason = nullptr;
    if (relativePath.empty()) {
        reason = "The path is empty.";
        return {};
    }
    if (relativePath.find('\0') != std::string_view::npos) {
        reason = "The path contains a NUL character.";
        return {};
    }
    if (relativePath[0] == '/' || relativePath[0] == '\\') {
        reason = "The path is absolute.";
        return {};
    }
    if (relativePath.size() >= 2 && relativePath[1] == ':' &&
        ((relativePath[0] >= 'A' && relativePath[0] <= 'Z') || (relativePath[0] >= 'a' && relativePath[0] <= 'z'))) {
        reason = "The path starts with a drive.";
        return {};
    }
    std::string current;
    auto finish = [&] {
        if (current == "..") reason = "The path leaves its folder through \"..\".";
        if (!current.empty() && current != ".") parts.push_back(current);
        current.clear();
    };
    for (char c : relativePath) {
        if (c == '/' || c == '\\') {
            finish();
        } else {
            current.push_back(c);
        }
    }
    finish();
    if (reason == nullptr && parts.empty()) reason = "The path names the folder itself.";
    return parts;
}

// The entry of `folder` that `name` means when it does not exist as written: the one equal to
// it ignoring case, the first in byte order when there are several; nullopt when none is.
std::optional<std::string> MatchIgnoringCase(const fs::path& folder, const std::string& name) {
    std::optional<std::string> best;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (!core::CaseFolding::EqualsIgnoreCase(entry, name)) continue;
        if (!best || entry < *best) best = std::move(entry);
    }
    return best;
}

// Walks root/parts on the disk. A part that does not exist as written takes the name of an
// existing entry equal to it ignoring case (game files are named as on a system where case does
// not matter); a symbolic link among the existing parts must resolve to a place inside root.
// Returns a reason for refusing, or nullptr; `parts` then holds the names to use.
const char* ResolveParts(const fs::path& root, std::vector<std::string>& parts) {
    std::error_code ec;
    // An empty root is the working directory: its links count as much as any other folder's.
    fs::path realRoot = fs::canonical(root.empty() ? fs::path(".") : root, ec);
    if (ec) return nullptr;  // no root yet: nothing below it exists, so no link either
    fs::path current = realRoot;
    for (auto& part : parts) {
        fs::path next = current / part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            std::optional<std::string> match = MatchIgnoringCase(current, part);
            if (!match) return nullptr;  // the rest does not exist
            part = std::move(*match);
            next = current / part;
            if (::lstat(next.c_str(), &st) != 0) return nullptr;
        }
        if (S_ISLNK(st.st_mode)) {
            fs::path target = fs::canonical(next, ec);
            if (ec) return "The path goes through a symbolic link that leads nowhere.";
            if (!IsInside(target, realRoot)) return "The path goes through a symbolic link that leaves its folder.";
            next = target;
        } else if (!S_ISDIR(st.st_mode)) {
            return nullptr;  // a file: nothing can lie below it
        }
        current = next;
    }
    return nullptr;
}

}  // namespace

fs::path FileSystemUtils::EnsureTmpDirectory(const fs::path& baseDirectory) {
    fs::path tmp = baseDirectory / "tmp";
    std::error_code ec;
    if (fs::is_directory(tmp, ec)) return tmp;
    fs::create_directories(tmp, ec);
    if (ec) throw core::IoError("Could not create the folder " + tmp.string() + ": " + ec.message(), ec.value());
    return tmp;
}

std::string FileSystemUtils::ToRelativePath(std::string_view path) {
    fs::path folder;
    try {
        folder = application::configuration::ProjectConfig::LauncherFolder();
    } catch (const std::exception&) {
        return std::string(path);
    }
    return ToRelativePath(path, folder);
}

std::string FileSystemUtils::ToRelativePath(std::string_view path, const fs::path& launcherFolder) {
    std::string folder = launcherFolder.string();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return std::string(path);
    size_t end = OffsetAfterCodePoints(path, CodePointCount(folder));
    if (end == std::string_view::npos || end >= path.size() || path[end] != '/') return std::string(path);
    if (!core::CaseFolding::EqualsIgnoreCase(path.substr(0, end), folder)) return std::string(path);
    return std::string(path.substr(end + 1));
}

std::string FileSystemUtils::NormalizePath(std::string_view path) {
    std::string result(path);
    for (char& c : result)
        if (c == '/') c = '\\';
    return result;
}

std::string FileSystemUtils::ToNativePath(std::string_view gamePath) {
    std::string result(gamePath);
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

std::optional<std::string> FileSystemUtils::GetRelativePathError(std::string_view relativePath) {
    const char* reason = nullptr;
    SplitRelative(relativePath, reason);
    if (reason != nullptr) return std::string(reason);
    return std::nullopt;
}

std::optional<fs::path> FileSystemUtils::TryResolveInside(const fs::path& root, std::string_view relativePath) {
    const char* reason = nullptr;
    auto parts = SplitRelative(relativePath, reason);
    if (reason != nullptr) return std::nullopt;
    if (ResolveParts(root, parts) != nullptr) return std::nullopt;
    fs::path result = root;
    for (const auto& part : parts) result /= part;
    return result;
}

fs::path FileSystemUtils::ResolveInside(const fs::path& root, std::string_view relativePath) {
    const char* reason = nullptr;
    auto parts = SplitRelative(relativePath, reason);
    if (reason == nullptr) reason = ResolveParts(root, parts);
    if (reason != nullptr) throw core::ArgumentError("relativePath", reason);
    fs::path result = root;
    for (const auto& part : parts) result /= part;
    return result;
}

}  // namespace launcher::infrastructure::utils
