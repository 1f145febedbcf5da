#pragma once
// Delta patches against the current file.
#include <memory>

#include "launcher/infrastructure/compression/HDiffPatchNative.h"
#include "launcher/infrastructure/compression/ICompressionProvider.h"

namespace launcher::infrastructure::compression {

class HDiffPatchProvider : public ICompressionProvider {
public:
    explicit HDiffPatchProvider(std::shared_ptr<HDiffPatchNative> wrapper);

    const std::vector<CompressionType>& SupportedTypes() const override { return _supportedTypes; }
    bool Supports(CompressionType type) const override;

    // Always raises NotSupportedError.
    void DecompressAsync(const std::string& archivePath, const std::string& destinationPath,
                         core::IProgress<std::int64_t>* progress = nullptr,
                         const core::CancellationToken& cancellationToken = {}) override;
    // Raises InvalidOperationError "HDiffPatch operation failed" for any problem (a missing
    // old file or patch included); reports the new file's length once, at the end.
    void ApplyPatchAsync(const std::string& oldFilePath, const std::string& patchPath,
                         const std::string& newFilePath,
                         core::IProgress<std::int64_t>* progress = nullptr,
                         const core::CancellationToken& cancellationToken = {}) override;

private:
    const std::shared_ptr<HDiffPatchNative> _wrapper;
    std::vector<CompressionType> _supportedTypes;
};

}  // namespace launcher::infrastructure::compression
