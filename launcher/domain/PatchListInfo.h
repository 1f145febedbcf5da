#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// One patch list of the options file. The list lies at PatchListUrl + "/" + Version + "/patchlist.txt".
struct PatchListInfo {
    int32_t Version = 0;
    // Always equal to the entry's key in OptionsFile::PatchLists.
    std::string Language{};
    std::string PatchListUrl{};
};

}  // namespace launcher::domain
