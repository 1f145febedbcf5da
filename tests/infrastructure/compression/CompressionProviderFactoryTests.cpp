/*
 * Checks which provider the factory returns for each compression number, and that the providers'
 * own type lists agree with it. Lookups cover known numbers, gaps between them and the ends of the
 * integer range; an unsupported number gives a null provider, not an error. The last test
 * registers a further provider and checks that it takes over the types it lists and leaves the
 * others alone.
 */
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "launcher/infrastructure/compression/HDiffPatchProvider.h"
#include "launcher/infrastructure/compression/LzmaProvider.h"
#include "launcher/infrastructure/compression/ZstdProvider.h"

namespace {

using namespace launcher::infrastructure::compression;

enum class Expected { None, Lzma, Zstd, HDiffPatch };

TEST(CompressionProviderFactoryTest, AnswersForEveryNumber) {
    // The numbers are cast to the enum unchecked, as a value read from data could be, so negative
    // and huge ones must be answered with "none" too. 0 and 2 lead to the same provider class.
    const std::pair<std::int32_t, Expected> table[] = {
        {-1, Expected::None}, {0, Expected::Zstd},  {1, Expected::HDiffPatch},
        {2, Expected::Zstd},  {3, Expected::None},  {9, Expected::None},
        {10, Expected::Lzma}, {11, Expected::None}, {-2, Expected::None},
        {255, Expected::None}, {INT_MIN, Expected::None}, {INT_MAX, Expected::None},
    };
    CompressionProviderFactory factory;
    for (const auto& [number, expected] : table) {
        // Adds the number to each failure message, since all rows share the same checks.
        SCOPED_TRACE(number);
        const auto type = static_cast<CompressionType>(number);
        const auto provider = factory.GetProvider(type);
        EXPECT_EQ(factory.IsSupported(type), expected != Expected::None);
        switch (expected) {
            case Expected::None: EXPECT_EQ(provider, nullptr); break;
            // A dynamic_cast of a null pointer gives null, so a missing provider fails here just
            // like one of the wrong class.
            case Expected::Lzma: EXPECT_NE(dynamic_cast<LzmaProvider*>(provider.get()), nullptr); break;
            case Expected::Zstd: EXPECT_NE(dynamic_cast<ZstdProvider*>(provider.get()), nullptr); break;
            case Expected::HDiffPatch:
                EXPECT_NE(dynamic_cast<HDiffPatchProvider*>(provider.get()), nullptr);
                break;
        }
    }
    EXPECT_EQ(static_cast<std::int32_t>(CompressionType::Unknown), -1);
    EXPECT_EQ(static_cast<std::int32_t>(CompressionType::Lzma), 10);
    // Both Zstandard kinds share one provider.
    EXPECT_EQ(factory.GetProvider(CompressionType::Zstd), factory.GetProvider(CompressionType::ZstdArchive));
}

TEST(CompressionProviderFactoryTest, ProvidersListTheirTypesInOrder) {
    LzmaProvider lzma;
    ZstdProvider zstd;
    HDiffPatchProvider hdiff(std::make_shared<HDiffPatchNative>());
    EXPECT_EQ(lzma.SupportedTypes(), std::vector{CompressionType::Lzma});
    EXPECT_EQ(zstd.SupportedTypes(), (std::vector{CompressionType::Zstd, CompressionType::ZstdArchive}));
    EXPECT_EQ(hdiff.SupportedTypes(), std::vector{CompressionType::ZstdDiff});

    // 3 and 11 lie just past supported numbers and must be refused by all three providers.
    for (std::int32_t number : {-1, 0, 1, 2, 3, 10, 11}) {
        const auto type = static_cast<CompressionType>(number);
        EXPECT_EQ(lzma.Supports(type), number == 10) << number;
        EXPECT_EQ(zstd.Supports(type), number == 0 || number == 2) << number;
        EXPECT_EQ(hdiff.Supports(type), number == 1) << number;
    }
}

TEST(CompressionProviderFactoryTest, LaterRegistrationReplacesOnlyItsOwnTypes) {
    CompressionProviderFactory factory;
    // Taken before the registration, so that the later comparisons show whether these instances
    // stayed in place.
    const auto originalZstd = factory.GetProvider(CompressionType::ZstdArchive);
    const auto originalLzma = factory.GetProvider(CompressionType::Lzma);

    // A Zstandard-style provider that only claims one of the two numbers.
    class OnlyZstd : public ZstdProvider {
    public:
        // The result is a reference, so the list has to be a member that lives as long as the
        // provider.
        const std::vector<CompressionType>& SupportedTypes() const override { return _types; }

    private:
        std::vector<CompressionType> _types{CompressionType::Zstd};
    };
    auto replacement = std::make_shared<OnlyZstd>();
    factory.RegisterProvider(replacement);

    EXPECT_EQ(factory.GetProvider(CompressionType::Zstd), replacement);
    // The replacement inherits from ZstdProvider but lists only Zstd, so registration must follow
    // the list, not the class.
    EXPECT_EQ(factory.GetProvider(CompressionType::ZstdArchive), originalZstd);
    EXPECT_EQ(factory.GetProvider(CompressionType::Lzma), originalLzma);
    EXPECT_FALSE(factory.IsSupported(CompressionType::Unknown));
}

}  // namespace
