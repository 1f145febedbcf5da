#include "launcher/infrastructure/compression/HDiffPatchNative.h"

#include <filesystem>
#include <system_error>

#include "hdiff/hpatch_error.h"
#include "launcher/infrastructure/compression/HDiffPatchInterop.h"
#include "launcher/infrastructure/compression/PathChecks.h"

namespace launcher::infrastructure::compression {

bool HDiffPatchNative::ApplyPatchAsync(const std::string& oldFilePath, const std::string& diffFilePath,
                                       const std::string& newFilePath,
                                       const core::CancellationToken& cancellationToken) const {
    cancellationToken.ThrowIfCancellationRequested();
    try {
        if (!PathChecks::FileExists(oldFilePath)) return false;
        if (!PathChecks::FileExists(diffFilePath)) return false;
        PathChecks::CreateParentFolder(newFilePath);
        const std::int32_t result = HDiffPatchInterop::hpatch_by_file(oldFilePath, diffFilePath, newFilePath);
        // The patcher leaves the new file empty or partly written after these two. Keeping it
        // would put a broken file where the caller expects either a good one or none.
        if (result == native::hdiff::kCacheAllocationFailed || result == native::hdiff::kPatchFailed) {
            std::error_code ignored;
            std::filesystem::remove(newFilePath, ignored);
        }
        return result == native::hdiff::kOk;
    } catch (...) {
        // Every failure is a false result by contract (the folder could not be made, or memory
        // ran out); the provider above turns it into its one error.
        return false;
    }
}

bool HDiffPatchNative::IsDiffFileValid(const std::string& diffFilePath) const {
    try {
        if (!PathChecks::FileExists(diffFilePath)) return false;
        return HDiffPatchInterop::hpatch_is_diff_file(diffFilePath);
    } catch (...) {
        // A file that cannot even be looked at is no diff file.
        return false;
    }
}

}  // namespace launcher::infrastructure::compression
