// Any text gives entries that the update engine can use as they stand: no delta patch among
// them, every name inside the game folder, each delta patch filed under the file it produces,
// addresses built from the base, no entry repeated.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/CaseFolding.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using launcher::infrastructure::parsers::PatchListParser;
    using launcher::infrastructure::utils::FileSystemUtils;
    static const PatchListParser parser(launcher::infrastructure::logging::Logger::Null());
    static constexpr std::string_view Base = "https://cdn.example/base/";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte picks whether type 0 is replaced, as an options file may or may not say.
    const std::optional<int32_t> defaultType = size > 0 && (data[0] & 1) ? std::optional<int32_t>(10) : std::nullopt;
    auto files = parser.ParseAsync(text, Base, defaultType);
    for (const auto& file : files) {
        if (file.CompressionType == 1 || (defaultType && file.CompressionType == 0)) std::abort();
        if (FileSystemUtils::GetRelativePathError(file.FileName)) std::abort();
        if (file.FileName.front() == '\\' || file.FileName.front() == '/') std::abort();
        if (file.UrlPath != std::string(Base) + std::to_string(file.Version) + "/") std::abort();
        uint32_t previous = 0;
        for (const auto& diff : file.DiffFiles()) {
            if (diff.CompressionType != 1 || diff.OldOriginal == 0 || diff.OldOriginal <= previous) std::abort();
            // A patch taken over from a dropped repeat keeps the spelling of its own list.
            if (!launcher::core::CaseFolding::EqualsIgnoreCase(diff.FileName, file.FileName) ||
                diff.Original != file.Original)
                std::abort();
            if (file.GetDiffFile(diff.OldOriginal) != &diff) std::abort();
            previous = diff.OldOriginal;
        }
    }
    if (parser.RemoveDuplicates(files) != 0) std::abort();
    return 0;
}
