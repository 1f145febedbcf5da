/*
 * Declares the checksum calculator that hashes files with the native library's xxHash32; a failed
 * calculation reaches the caller as an exception, not as a value.
 */
#pragma once
#include "launcher/infrastructure/selfupdate/IChecksumCalculator.h"

namespace launcher::infrastructure::selfupdate {

// Over the native library's xxhash32_file.
class XxHashChecksumCalculator final : public IChecksumCalculator {
public:
    std::uint32_t CalculateChecksumAsync(const std::string& filePath,
                                         const core::CancellationToken& cancellationToken) override;
};

}  // namespace launcher::infrastructure::selfupdate
