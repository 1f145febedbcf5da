#pragma once
// Zstandard archives (ZstdArchive and Zstd are the same format).
#include "launcher/infrastructure/compression/ICompressionProvider.h"

namespace launcher::infrastructure::compression {

class ZstdProvider : public ICompressionProvider {
public:
    ZstdProvider();

    const std::vector<CompressionType>& SupportedTypes() const override { return _supportedTypes; }
    bool Supports(CompressionType type) const override;

    // Reports the unpacked file's length once, at the end.
    void DecompressAsync(const std::string& archivePath, const std::string& destinationPath,
                         core::IProgress<std::int64_t>* progress = nullptr,
                         const core::CancellationToken& cancellationToken = {}) override;
    // Always raises NotSupportedError.
    void ApplyPatchAsync(const std::string& oldFilePath, const std::string& patchPath,
                         const std::string& newFilePath,
                         core::IProgress<std::int64_t>* progress = nullptr,
                         const core::CancellationToken& cancellationToken = {}) override;

private:
    std::vector<CompressionType> _supportedTypes;
};

}  // namespace launcher::infrastructure::compression
