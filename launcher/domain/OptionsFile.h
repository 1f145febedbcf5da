#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/domain/PatchListInfo.h"
#include "launcher/domain/ServerInfo.h"

namespace launcher::domain {

// The parsed options file. Built and adjusted by the update engine, then published and only
// read (share it as std::shared_ptr<const OptionsFile>).
class OptionsFile {
public:
    // Language key (exact, case included; "" = base list, "all" = every language) and its entry,
    // in insertion order.
    using PatchListMap = std::vector<std::pair<std::string, PatchListInfo>>;

    std::vector<std::string> DomainUrlList{};
    std::vector<std::string> LoginIpsList{};
    PatchListMap PatchLists{};
    int32_t FullCheckFrequency = 7;
    // Numbered as CompressionType; 10 is Lzma.
    std::optional<int32_t> DefaultCompressionType = 10;
    std::string Program{};
    bool AllowMultipleRun = false;
    bool CloseUpdater = false;
    std::vector<std::string> HardCheckFiles{};
    std::vector<std::string> SoftCheckFiles{};
    std::vector<ServerInfo> Servers{};

    // Version of the entry under exactly that key, or -1 when there is none.
    int32_t GetPatchListVersion(std::string_view language) const;

    // The entry under exactly that key, or nullptr.
    const PatchListInfo* FindPatchList(std::string_view language) const;
    PatchListInfo* FindPatchList(std::string_view language);
    // Adds the entry, or replaces the one under the same key in its place.
    void SetPatchList(std::string language, PatchListInfo info);
};

}  // namespace launcher::domain
