#pragma once
#include <cstdint>
#include <string>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::selfupdate {

// The xxHash32 (seed 0) of a whole file, as the file verifier computes it.
class IChecksumCalculator {
public:
    virtual ~IChecksumCalculator() = default;
    // Raises IoError when the file cannot be read, OperationCanceled when cancelled first.
    virtual std::uint32_t CalculateChecksumAsync(const std::string& filePath,
                                                 const core::CancellationToken& cancellationToken) = 0;
};

}  // namespace launcher::infrastructure::selfupdate
