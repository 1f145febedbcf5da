#pragma once
// Content checks of files by their xxHash32 (seed 0, the whole file). Calls block the calling
// thread and may run on several threads at once.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::verification {

class IFileVerifier {
public:
    virtual ~IFileVerifier() = default;

    // Raises FileNotFoundError "File not found: <path>" for a missing file, InvalidOperationError
    // when the hash cannot be computed, OperationCanceled when the token is already cancelled.
    virtual uint32_t CalculateChecksumAsync(const std::string& filePath,
                                            const core::CancellationToken& cancellationToken = {}) = 0;
    // True when the file's hash is expectedChecksum and not 0 (a hash of 0 never verifies).
    virtual bool VerifyFileAsync(const std::string& filePath, uint32_t expectedChecksum,
                                 const core::CancellationToken& cancellationToken = {}) = 0;
    // Each (path, expected hash) verified, at most maxParallel at a time; a path given twice
    // keeps one of its results. The first failure is raised once every started check has ended.
    virtual std::map<std::string, bool> VerifyFilesAsync(const std::vector<std::pair<std::string, uint32_t>>& files,
                                                         int maxParallel = 4,
                                                         const core::CancellationToken& cancellationToken = {}) = 0;
};

}  // namespace launcher::infrastructure::verification
