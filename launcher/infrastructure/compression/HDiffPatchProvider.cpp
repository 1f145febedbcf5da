/*
 * Offers the delta patcher as a compression provider for ZstdDiff alone. Patching is delegated to
 * the shared wrapper, whose false result becomes an exception here, while plain decompression is
 * refused.
 */
#include "launcher/infrastructure/compression/HDiffPatchProvider.h"

#include <algorithm>
#include <utility>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/PathChecks.h"

namespace launcher::infrastructure::compression {

HDiffPatchProvider::HDiffPatchProvider(std::shared_ptr<HDiffPatchNative> wrapper)
    : _wrapper(std::move(wrapper)), _supportedTypes{CompressionType::ZstdDiff} {
    // Checks the member because the parameter has already been moved from.
    if (!_wrapper) throw core::ArgumentNullError("wrapper", "Value cannot be null.");
}

bool HDiffPatchProvider::Supports(CompressionType type) const {
    return std::find(_supportedTypes.begin(), _supportedTypes.end(), type) != _supportedTypes.end();
}

void HDiffPatchProvider::DecompressAsync(const std::string&, const std::string&,
                                         core::IProgress<std::int64_t>*, const core::CancellationToken&) {
    throw core::NotSupportedError("HDiffPatch is for delta patches only");
}

void HDiffPatchProvider::ApplyPatchAsync(const std::string& oldFilePath, const std::string& patchPath,
                                         const std::string& newFilePath,
                                         core::IProgress<std::int64_t>* progress,
                                         const core::CancellationToken& cancellationToken) {
    // The wrapper hides the cause, so one message covers every failure. Cancellation is different:
    // the wrapper checks the token outside its try block, so that exception passes through
    // unchanged.
    if (!_wrapper->ApplyPatchAsync(oldFilePath, patchPath, newFilePath, cancellationToken))
        throw core::InvalidOperationError("HDiffPatch operation failed");
    // Runs only after success; without a sink the file is not looked at again.
    if (progress != nullptr && PathChecks::FileExists(newFilePath))
        progress->Report(static_cast<std::int64_t>(PathChecks::FileLength(newFilePath)));
}

}  // namespace launcher::infrastructure::compression
