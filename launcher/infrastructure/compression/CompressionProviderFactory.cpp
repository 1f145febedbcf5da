/*
 * Maps each compression type to the provider that handles it. The constructor fills the map
 * through RegisterProvider, which takes the lock exclusively, while lookups share it.
 */
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"

#include <mutex>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/HDiffPatchNative.h"
#include "launcher/infrastructure/compression/HDiffPatchProvider.h"
#include "launcher/infrastructure/compression/LzmaProvider.h"
#include "launcher/infrastructure/compression/ZstdProvider.h"

namespace launcher::infrastructure::compression {

CompressionProviderFactory::CompressionProviderFactory() {
    auto hdiffPatch = std::make_shared<HDiffPatchNative>();
    RegisterProvider(std::make_shared<LzmaProvider>());
    RegisterProvider(std::make_shared<ZstdProvider>());
    // Registered last, so this provider holds ZstdDiff whatever the earlier ones list.
    RegisterProvider(std::make_shared<HDiffPatchProvider>(hdiffPatch));
}

void CompressionProviderFactory::RegisterProvider(std::shared_ptr<ICompressionProvider> provider) {
    if (!provider) throw core::ArgumentNullError("provider", "Value cannot be null.");
    std::unique_lock lock(_mutex);
    // One instance is shared by all its types; assignment, unlike insert, replaces an existing
    // entry.
    for (CompressionType type : provider->SupportedTypes()) _providers[type] = provider;
}

std::shared_ptr<ICompressionProvider> CompressionProviderFactory::GetProvider(CompressionType type) const {
    std::shared_lock lock(_mutex);
    const auto found = _providers.find(type);
    // The returned shared_ptr keeps the provider alive after the lock is released, even if another
    // registration replaces it.
    return found == _providers.end() ? nullptr : found->second;
}

bool CompressionProviderFactory::IsSupported(CompressionType type) const {
    std::shared_lock lock(_mutex);
    return _providers.contains(type);
}

}  // namespace launcher::infrastructure::compression
