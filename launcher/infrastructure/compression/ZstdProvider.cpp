/*
 * Unpacks Zstandard files by checking the input, preparing the target folder and handing both
 * paths to one blocking native call. Non-zero codes become exceptions carrying the native error
 * text. Patches are refused here and left to another provider.
 */
#include "launcher/infrastructure/compression/ZstdProvider.h"

#include <algorithm>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/PathChecks.h"
#include "launcher/infrastructure/compression/ZstdNative.h"

namespace launcher::infrastructure::compression {

ZstdProvider::ZstdProvider() : _supportedTypes{CompressionType::Zstd, CompressionType::ZstdArchive} {}

bool ZstdProvider::Supports(CompressionType type) const {
    return std::find(_supportedTypes.begin(), _supportedTypes.end(), type) != _supportedTypes.end();
}

void ZstdProvider::DecompressAsync(const std::string& archivePath, const std::string& destinationPath,
                                   core::IProgress<std::int64_t>* progress,
                                   const core::CancellationToken& cancellationToken) {
    // The token is looked at only here; once the native call has begun, cancelling has no effect
    // on it.
    cancellationToken.ThrowIfCancellationRequested();
    if (!PathChecks::FileExists(archivePath))
        throw core::FileNotFoundError("Archive not found: " + archivePath);
    // Done after the archive check, so a missing archive leaves no new folder behind.
    PathChecks::CreateParentFolder(destinationPath);

    const std::int32_t result = ZstdNative::zstd_decompress_file(archivePath, destinationPath);
    if (result != 0) {
        // The error text is read straight after the failure, before another native call can
        // replace it.
        throw core::InvalidOperationError("ZSTD decompression failed (code " + std::to_string(result) +
                                          "): " + ZstdNative::zstd_get_last_error());
    }
    // Progress is a single final value: an unpacked file of 5000 bytes reports 5000 once.
    if (progress != nullptr && PathChecks::FileExists(destinationPath))
        progress->Report(static_cast<std::int64_t>(PathChecks::FileLength(destinationPath)));
}

void ZstdProvider::ApplyPatchAsync(const std::string&, const std::string&, const std::string&,
                                   core::IProgress<std::int64_t>*, const core::CancellationToken&) {
    throw core::NotSupportedError("Use HDiffPatchProvider for ZSTD delta patches");
}

}  // namespace launcher::infrastructure::compression
