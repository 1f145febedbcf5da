/*
 * Hashes a whole file through the native library and turns its status code into an exception, so a
 * value that comes back is a computed hash and not an error marker.
 */
#include "launcher/infrastructure/selfupdate/XxHashChecksumCalculator.h"

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/ZstdNative.h"

namespace launcher::infrastructure::selfupdate {

std::uint32_t XxHashChecksumCalculator::CalculateChecksumAsync(const std::string& filePath,
                                                               const core::CancellationToken& cancellationToken) {
    cancellationToken.ThrowIfCancellationRequested();
    std::uint32_t hash = 0;
    // hash is filled through the reference and is meaningful only with code 0.
    const std::int32_t code = compression::ZstdNative::xxhash32_file(filePath, hash);
    if (code != 0)
        throw core::IoError("Failed to calculate checksum for " + filePath + ": " +
                            compression::ZstdNative::zstd_get_last_error() + " (code: " + std::to_string(code) + ")");
    return hash;
}

}  // namespace launcher::infrastructure::selfupdate
