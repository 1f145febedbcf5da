#pragma once
// Replaces a file so that a crash or failed write leaves either the old or the new content:
// temp file in the same folder, write, flush, fsync, rename, fsync of the folder.
#include <filesystem>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace launcher::core::AtomicFile {

// mode: permission bits of the new file (e.g. 0600 for credentials); nullopt keeps the
// existing file's mode, or 0644 for a new file. Raises IoError on failure (the temp file is
// removed and the target untouched).
void WriteAllBytes(const std::filesystem::path& path, std::string_view bytes,
                   std::optional<mode_t> mode = std::nullopt);
inline void WriteAllText(const std::filesystem::path& path, std::string_view text,
                         std::optional<mode_t> mode = std::nullopt) {
    WriteAllBytes(path, text, mode);
}

// Puts a finished file (written and closed by the caller, typically in a scratch folder of the
// same file system) at path in one step: flushes it, renames it over path, syncs the folder.
// A source on another file system is first copied to a temp file beside path. Raises IoError;
// path is then untouched and the source stays where it was.
void ReplaceWith(const std::filesystem::path& path, const std::filesystem::path& source);

// Test hook: while set, every write fails with errnoValue once `bytes` bytes of the temp file
// are written (nullopt clears it). Lets tests show that a failed write keeps the old content.
void SetWriteFailureForTesting(std::optional<size_t> bytes, int errnoValue = EIO);

}  // namespace launcher::core::AtomicFile
