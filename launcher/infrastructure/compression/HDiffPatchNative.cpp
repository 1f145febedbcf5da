#include "launcher/infrastructure/compression/HDiffPatchNative.h"

#include <filesystem>
#include <system_error>

#include "launcher/infrastructure/compression/HDiffPatchInterop.h"
#include "launcher/infrastructure/compression/PathChecks.h"

namespace launcher::infrastructure::compression {

namespace {

// The patcher leaves the new file empty (-6) or partly written (-7). Keeping it would put a
// broken file where the caller expects either a good one or none.
constexpr int CacheAllocationFailed = -6;
constexpr int PatchFailed = -7;

}  // namespace

bool HDiffPatchNative::ApplyPatchAsync(const std::string& oldFilePath, const std::string& diffFilePath,
                                       const std::string& newFilePath,
                                       const core::CancellationToken& cancellationToken) const {
    cancellationToken.ThrowIfCancellationRequested();
    try {
        if (!PathChecks::FileExists(oldFilePath)) return false;
        if (!PathChecks::FileExists(diffFilePath)) return false;
        PathChecks::CreateParentFolder(newFilePath);
        const std::int32_t result = HDiffPatchInterop::hpatch_by_file(oldFilePath, diffFilePath, newFilePath);
        if (result == CacheAllocationFailed || result == PatchFailed) {
            std::error_code ignored;
            std::filesystem::remove(newFilePath, ignored);
        }
        return result == 0;
    } catch (...) {
        return false;
    }
}

bool HDiffPatchNative::IsDiffFileValid(const std::string& diffFilePath) const {
    try {
        if (!PathChecks::FileExists(diffFilePath)) return false;
        return HDiffPatchInterop::hpatch_is_diff_file(diffFilePath);
    } catch (...) {
        return false;
    }
}

}  // namespace launcher::infrastructure::compression
