/*
 * Keeps the delta patches of a file in a vector sorted by OldOriginal, so that storing and finding
 * one are both binary searches, and derives the archive's path from the compression type.
 */
#include "launcher/infrastructure/parsers/PatchFile.h"

#include <algorithm>

#include "launcher/infrastructure/compression/CompressionType.h"

namespace launcher::infrastructure::parsers {
namespace {

constexpr int32_t TypeNumber(compression::CompressionType type) { return static_cast<int32_t>(type); }

}  // namespace

void PatchFile::AddDiffFile(PatchFile diff) {
    if (diff.OldOriginal == 0) return;
    // The search relies on the order this method keeps. With keys 5 and 9 stored, 7 goes in
    // between, while another 9 replaces the stored one.
    auto at = std::lower_bound(_diffFiles.begin(), _diffFiles.end(), diff.OldOriginal,
                               [](const PatchFile& p, uint32_t key) { return p.OldOriginal < key; });
    if (at != _diffFiles.end() && at->OldOriginal == diff.OldOriginal)
        *at = std::move(diff);
    else
        _diffFiles.insert(at, std::move(diff));
}

const PatchFile* PatchFile::GetDiffFile(uint32_t oldOriginal) const {
    auto at = std::lower_bound(_diffFiles.begin(), _diffFiles.end(), oldOriginal,
                               [](const PatchFile& p, uint32_t key) { return p.OldOriginal < key; });
    // The pointer leads into the vector, so a later AddDiffFile may invalidate it.
    return at != _diffFiles.end() && at->OldOriginal == oldOriginal ? &*at : nullptr;
}

std::string_view PatchFile::GetExtension() const noexcept {
    switch (CompressionType) {
        case TypeNumber(compression::CompressionType::ZstdArchive):
        case TypeNumber(compression::CompressionType::Lzma):
            return ".a.zst";
        case TypeNumber(compression::CompressionType::ZstdDiff):
            return ".d.zst";
        case TypeNumber(compression::CompressionType::Zstd):
            return ".zst";
        // Unknown numbers are no error: the path is then the bare FileName.
        default:
            return "";
    }
}

std::string PatchFile::GetPath() const {
    std::string path = FileName;
    path += GetExtension();
    return path;
}

}  // namespace launcher::infrastructure::parsers
