// The format's varints as the creator writes them: minimal, and padded to a given length.
#include <gtest/gtest.h>

#include "HdiffTestTools.h"

namespace launcher::tests::hdiff {
namespace {

namespace h = launcher::native::hdiff;

TEST(PackUint, EncodingsOfTheFormatNote) {
    struct Case {
        uint64_t value;
        unsigned tag, tagBits, minBytes;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, 0, 0, 1, {0x00}},
        {127, 0, 0, 1, {0x7F}},
        {128, 0, 0, 1, {0x81, 0x00}},
        {300, 0, 0, 1, {0x82, 0x2C}},
        {1048876, 0, 0, 1, {0xC0, 0x82, 0x2C}},
        {UINT64_MAX, 0, 0, 1, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {52, 1, 1, 1, {0xB4}},
        {34, 0, 2, 1, {0x20, 0x22}},
        {2, 3, 2, 1, {0xC2}},
        // Padded with leading zero groups.
        {0, 0, 0, 2, {0x80, 0x00}},
        {64, 0, 0, 3, {0x80, 0x80, 0x40}},
        {5, 0, 2, 3, {0x20, 0x80, 0x05}},
        {5, 2, 2, 2, {0xA0, 0x05}},
        {300, 1, 1, 4, {0xC0, 0x80, 0x82, 0x2C}},
        // Never longer than ten bytes, and never shorter than the value needs.
        {7, 0, 2, 14, {0x20, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x07}},
        {1048876, 0, 0, 2, {0xC0, 0x82, 0x2C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " tag " + std::to_string(c.tag) + " padded to " +
                     std::to_string(c.minBytes));
        std::vector<uint8_t> out;
        h::pack_uint_with_tag(out, c.value, c.tag, c.tagBits, c.minBytes);
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes);
        uint64_t value = 0;
        unsigned tag = 9;
        EXPECT_EQ(h::unpack_uint_with_tag(out.data(), out.data() + out.size(), c.tagBits, value, tag), out.size());
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(tag, c.tag);
    }
}

}  // namespace
}  // namespace launcher::tests::hdiff
