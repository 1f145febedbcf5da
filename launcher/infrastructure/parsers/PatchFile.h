#pragma once
// One entry of a patch list: a file of the game folder as it must be, the archive that carries
// it and, grouped under it, the delta patches that turn older states of the file into this one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::infrastructure::parsers {

class PatchFile {
public:
    // xxHash32 of the file as it must be in the game folder.
    uint32_t Original = 0;
    // xxHash32 of the archive as downloaded.
    uint32_t Checksum = 0;
    // Path relative to the game folder, "\" separated.
    std::string FileName{};
    int64_t Size = 0;
    int64_t ArchiveSize = 0;
    // A compression::CompressionType number; kept as read, so unknown numbers survive.
    int32_t CompressionType = 0;
    int32_t Version = 0;
    // For a delta patch: xxHash32 of the file it applies to; 0 = none.
    uint32_t OldOriginal = 0;
    // Address prefix of the archive: the patch-list base, the version and "/".
    std::string UrlPath{};

    // The delta patches of this file, one per OldOriginal, in the order of that key.
    const std::vector<PatchFile>& DiffFiles() const noexcept { return _diffFiles; }
    // Stores the patch under its OldOriginal, replacing one with the same key; a patch whose
    // OldOriginal is 0 is ignored.
    void AddDiffFile(PatchFile diff);
    bool HasDiffFiles() const noexcept { return !_diffFiles.empty(); }
    bool HasDiffFile(uint32_t oldOriginal) const { return GetDiffFile(oldOriginal) != nullptr; }
    // The patch for that older hash, or nullptr.
    const PatchFile* GetDiffFile(uint32_t oldOriginal) const;

    // Archive suffix of the compression type: ".a.zst" (0, 10), ".d.zst" (1), ".zst" (2), else "".
    std::string_view GetExtension() const noexcept;
    // The archive's relative path: FileName followed by GetExtension().
    std::string GetPath() const;

    bool operator==(const PatchFile&) const = default;

private:
    std::vector<PatchFile> _diffFiles;
};

}  // namespace launcher::infrastructure::parsers
