/*
 * Declares the verifier that checks files on disk against expected 32-bit checksums, singly or in
 * batches; despite the Async suffix, results are returned directly by value.
 */
#pragma once
#include "launcher/infrastructure/verification/IFileVerifier.h"

namespace launcher::infrastructure::verification {

// IFileVerifier over the codec library's streaming xxHash32. Stateless.
class FileVerifier : public IFileVerifier {
public:
    uint32_t CalculateChecksumAsync(const std::string& filePath,
                                    const core::CancellationToken& cancellationToken = {}) override;
    bool VerifyFileAsync(const std::string& filePath, uint32_t expectedChecksum,
                         const core::CancellationToken& cancellationToken = {}) override;
    // A maxParallel below 1 raises ArgumentOutOfRangeError before any file is read; an empty list
    // gives an empty map.
    std::map<std::string, bool> VerifyFilesAsync(const std::vector<std::pair<std::string, uint32_t>>& files,
                                                 int maxParallel = 4,
                                                 const core::CancellationToken& cancellationToken = {}) override;
};

}  // namespace launcher::infrastructure::verification
