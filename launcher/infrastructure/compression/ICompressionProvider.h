#pragma once
// One codec as the update engine and self-update see it. The operations are blocking; they
// succeed by returning and report every problem by raising. An operation a provider does
// not support raises NotSupportedError before doing anything.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/compression/CompressionType.h"

namespace launcher::infrastructure::compression {

class ICompressionProvider {
public:
    virtual ~ICompressionProvider() = default;

    virtual const std::vector<CompressionType>& SupportedTypes() const = 0;
    virtual bool Supports(CompressionType type) const = 0;

    // Unpacks the whole archive into destinationPath, creating its folder. Progress reports
    // byte counts and may arrive on any thread.
    virtual void DecompressAsync(const std::string& archivePath, const std::string& destinationPath,
                                 core::IProgress<std::int64_t>* progress = nullptr,
                                 const core::CancellationToken& cancellationToken = {}) = 0;

    // Writes newFilePath from oldFilePath and a delta patch.
    virtual void ApplyPatchAsync(const std::string& oldFilePath, const std::string& patchPath,
                                 const std::string& newFilePath,
                                 core::IProgress<std::int64_t>* progress = nullptr,
                                 const core::CancellationToken& cancellationToken = {}) = 0;
};

}  // namespace launcher::infrastructure::compression
