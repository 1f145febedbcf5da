#pragma once
// Picks the provider for an archive's CompressionType. Built once for the process.
#include <map>
#include <memory>
#include <shared_mutex>

#include "launcher/infrastructure/compression/CompressionType.h"
#include "launcher/infrastructure/compression/ICompressionProvider.h"

namespace launcher::infrastructure::compression {

class CompressionProviderFactory {
public:
    // Registers, in this order, the LZMA, Zstandard and delta-patch providers.
    CompressionProviderFactory();

    // Stores the provider under each of its SupportedTypes; a later registration wins.
    void RegisterProvider(std::shared_ptr<ICompressionProvider> provider);
    // Null when no provider is registered for the type.
    std::shared_ptr<ICompressionProvider> GetProvider(CompressionType type) const;
    bool IsSupported(CompressionType type) const;

private:
    // Lookups run on several workers; the lock keeps a late registration safe.
    mutable std::shared_mutex _mutex;
    std::map<CompressionType, std::shared_ptr<ICompressionProvider>> _providers;
};

}  // namespace launcher::infrastructure::compression
