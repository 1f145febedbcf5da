/*
 * Finds patch lists by a linear scan over the language keys; SetPatchList scans first, so it never
 * adds a second entry under a key already present.
 */
#include "launcher/domain/OptionsFile.h"

namespace launcher::domain {

int32_t OptionsFile::GetPatchListVersion(std::string_view language) const {
    const PatchListInfo* info = FindPatchList(language);
    return info ? info->Version : -1;
}

const PatchListInfo* OptionsFile::FindPatchList(std::string_view language) const {
    for (const auto& [key, info] : PatchLists)
        if (key == language) return &info;
    return nullptr;
}

// The pointer refers into the PatchLists vector, so a SetPatchList call that appends can
// invalidate it.
PatchListInfo* OptionsFile::FindPatchList(std::string_view language) {
    for (auto& [key, info] : PatchLists)
        if (key == language) return &info;
    return nullptr;
}

void OptionsFile::SetPatchList(std::string language, PatchListInfo info) {
    if (PatchListInfo* existing = FindPatchList(language)) {
        *existing = std::move(info);
        return;
    }
    PatchLists.emplace_back(std::move(language), std::move(info));
}

}  // namespace launcher::domain
