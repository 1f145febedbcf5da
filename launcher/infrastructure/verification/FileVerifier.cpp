/*
 * Computes xxHash32 checksums of files and compares them with expected values. The batch check
 * runs the single check for each entry in parallel, and the single check relies on the checksum
 * calculation, so a missing or unreadable file raises an exception instead of counting as a
 * mismatch.
 */
#include "launcher/infrastructure/verification/FileVerifier.h"

#include <sys/stat.h>

#include <mutex>

#include "launcher/core/Errors.h"
#include "launcher/core/Parallel.h"
#include "launcher/infrastructure/compression/ZstdNative.h"

namespace launcher::infrastructure::verification {

using compression::ZstdNative;

uint32_t FileVerifier::CalculateChecksumAsync(const std::string& filePath,
                                              const core::CancellationToken& cancellationToken) {
    struct stat st {};
    if (::stat(filePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        throw core::FileNotFoundError("File not found: " + filePath, filePath);
    // The token is consulted once, before hashing; the hash call does not receive it, so a file
    // already being read is finished.
    cancellationToken.ThrowIfCancellationRequested();
    uint32_t hash = 0;
    const int32_t code = ZstdNative::xxhash32_file(filePath, hash);
    if (code != 0) {
        throw core::InvalidOperationError("Failed to calculate hash for " + filePath + ": " +
                                          ZstdNative::zstd_get_last_error() + " (code: " + std::to_string(code) +
                                          ")");
    }
    return hash;
}

bool FileVerifier::VerifyFileAsync(const std::string& filePath, uint32_t expectedChecksum,
                                   const core::CancellationToken& cancellationToken) {
    const uint32_t actual = CalculateChecksumAsync(filePath, cancellationToken);
    // A checksum of 0 never passes: expected 0 and actual 0 still gives false.
    return actual == expectedChecksum && actual != 0;
}

std::map<std::string, bool> FileVerifier::VerifyFilesAsync(const std::vector<std::pair<std::string, uint32_t>>& files,
                                                           int maxParallel,
                                                           const core::CancellationToken& cancellationToken) {
    if (maxParallel < 1)
        throw core::ArgumentOutOfRangeError("maxParallel", "The degree of parallelism must be positive.");
    std::mutex lock;
    std::map<std::string, bool> results;
    core::Parallel::ForEach(files, maxParallel, cancellationToken,
                            [&](const std::pair<std::string, uint32_t>& file, const core::CancellationToken& token) {
                                // Hashing happens before the lock is taken, so files are processed
                                // side by side and only the map insert is serialised.
                                const bool valid = VerifyFileAsync(file.first, file.second, token);
                                std::lock_guard guard(lock);
                                // Keyed by path: a path listed twice leaves one entry, from
                                // whichever check stores last.
                                results[file.first] = valid;
                            });
    return results;
}

}  // namespace launcher::infrastructure::verification
