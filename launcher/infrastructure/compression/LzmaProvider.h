/*
 * Declares the LZMA provider: it unpacks and packs archives through its own methods and refuses
 * patches. Type queries are answered from one list held by the object, which both SupportedTypes
 * and Supports belong to. CompressAsync is declared without override, unlike its neighbours.
 */
#pragma once
// LZMA-alone archives.
#include "launcher/infrastructure/compression/ICompressionProvider.h"

namespace launcher::infrastructure::compression {

class LzmaProvider : public ICompressionProvider {
public:
    LzmaProvider();

    // The reference points into this object, so it must not be used after the provider is
    // destroyed.
    const std::vector<CompressionType>& SupportedTypes() const override { return _supportedTypes; }
    bool Supports(CompressionType type) const override;

    // The default token is a temporary that lives only until the call returns, so the reference
    // must not be kept for later work.
    void DecompressAsync(const std::string& archivePath, const std::string& destinationPath,
                         core::IProgress<std::int64_t>* progress = nullptr,
                         const core::CancellationToken& cancellationToken = {}) override;
    // Always raises NotSupportedError.
    void ApplyPatchAsync(const std::string& oldFilePath, const std::string& patchPath,
                         const std::string& newFilePath,
                         core::IProgress<std::int64_t>* progress = nullptr,
                         const core::CancellationToken& cancellationToken = {}) override;

    // The codec uses its own settings whatever the level.
    void CompressAsync(const std::string& sourcePath, const std::string& archivePath,
                       std::int32_t compressionLevel = 5,
                       core::IProgress<std::int64_t>* progress = nullptr,
                       const core::CancellationToken& cancellationToken = {});

private:
    void DecompressFileToFileAsync(const std::string& archivePath, const std::string& destinationPath,
                                   core::IProgress<std::int64_t>* progress,
                                   const core::CancellationToken& cancellationToken);

    std::vector<CompressionType> _supportedTypes;
};

}  // namespace launcher::infrastructure::compression
