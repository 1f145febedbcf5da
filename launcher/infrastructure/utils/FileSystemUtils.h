#pragma once
// Path helpers shared by the update engine, the self-update and the page server.
//
// Game-relative paths travel with "\" (records, patch lists, messages). Before such a path
// touches the file system it goes through ResolveInside, which turns it into a native path
// under the game folder and refuses anything that could end up outside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::infrastructure::utils {

class FileSystemUtils {
public:
    FileSystemUtils() = delete;

    // baseDirectory/"tmp", created with missing parents when it does not exist. (Linux has
    // no hidden attribute; the folder keeps its name.) Raises IoError.
    static std::filesystem::path EnsureTmpDirectory(const std::filesystem::path& baseDirectory);

    // path relative to the launcher's own folder, for log lines: when path begins with that
    // folder (ignoring case) followed by a separator, the text after the separator; otherwise
    // path unchanged.
    static std::string ToRelativePath(std::string_view path);
    static std::string ToRelativePath(std::string_view path, const std::filesystem::path& launcherFolder);

    // Every "/" replaced by "\" (the form game-relative paths are compared in).
    static std::string NormalizePath(std::string_view path);
    // Every "\" replaced by "/".
    static std::string ToNativePath(std::string_view gamePath);

    // root joined with the game-relative path relativePath ("\" or "/" separated). Raises
    // ArgumentError (parameter "relativePath") when the path is empty, holds NUL, is absolute
    // ("/x", "\x"), starts with a drive ("C:"), has a ".." part, names the root itself, or
    // when an existing part of it is a symbolic link that leads outside root (or nowhere).
    // Repeated separators and "." parts are dropped. A part that does not exist as written but
    // exists with other letter case takes the existing name (several: the first in byte order),
    // so "System\\a.dll" and "system\\b.dll" land in one folder.
    static std::filesystem::path ResolveInside(const std::filesystem::path& root, std::string_view relativePath);
    // The same, nullopt instead of the failure.
    static std::optional<std::filesystem::path> TryResolveInside(const std::filesystem::path& root,
                                                                 std::string_view relativePath);
    // Why ResolveInside would refuse relativePath on its text alone (the disk not consulted),
    // or nullopt when the text is acceptable; for readers that have no folder at hand.
    static std::optional<std::string> GetRelativePathError(std::string_view relativePath);
};

}  // namespace launcher::infrastructure::utils
