/*
 * Checks the Blowfish class against known ECB results, and then its padding, its limits and its
 * behaviour after Dispose. Padding is off until SetPaddingEnabled turns it on, and several tests
 * pair a padded object with a raw one under the same key, so that the raw one reveals or plants
 * the exact padding bytes. Bad lengths, bad keys and use after Dispose are told apart by exception
 * type, and the texts are compared in full.
 */
#include "launcher/infrastructure/cryptography/Blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/Errors.h"

namespace {

using launcher::infrastructure::cryptography::Blowfish;
using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte and ignores a single digit left at the end, so "0a1" gives just 0x0a.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives repeatable bytes that wrap at 256: 11, 48, 85 and so on, with the eighth being 270 - 256 =
// 14. As 37 is odd, no value recurs within the first 256, so swapped bytes or blocks would be
// noticed.
Bytes Sequence(std::size_t length) {
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return out;
}

const Bytes kKey = FromHex("000102030405060708090a0b0c0d0e0f");

// Relies on padding being off in a new object. With padding on, each 8-byte plaintext would
// encrypt to 16 bytes and match none of these.
TEST(BlowfishTest, MatchesPublishedEcbVectorsWithoutPadding) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.key);
        Blowfish cipher(FromHex(v.key));
        EXPECT_EQ(cipher.Encrypt(FromHex(v.plain)), FromHex(v.cipher));
        // The same object decrypts after encrypting, so the first call must not change the key
        // state.
        EXPECT_EQ(cipher.Decrypt(FromHex(v.cipher)), FromHex(v.plain));
    }
}

// Lengths 0 to 17 cover empty input, partial blocks, exactly one and two blocks, and one byte
// more.
TEST(BlowfishTest, PaddedRoundTripForEveryLengthUpToSeventeen) {
    Blowfish cipher(kKey);
    cipher.SetPaddingEnabled(true);
    for (std::size_t length = 0; length <= 17; ++length) {
        SCOPED_TRACE(length);
        const Bytes plain = Sequence(length);
        const Bytes encrypted = cipher.Encrypt(plain);
        // Length 5 becomes 8, 8 becomes 16 and 17 becomes 24: a full last block gains another
        // whole block. Empty input is the exception and stays empty.
        const std::size_t expected = length == 0 ? 0 : length + (8 - length % 8);
        EXPECT_EQ(encrypted.size(), expected);
        EXPECT_EQ(cipher.Decrypt(encrypted), plain);
    }
}

TEST(BlowfishTest, PaddingBytesCarryTheirCount) {
    Blowfish padded(kKey);
    padded.SetPaddingEnabled(true);
    // Without padding, this object shows what the padded one really encrypted, filler included.
    Blowfish raw(kKey);

    const Bytes five = padded.Encrypt(Sequence(5));
    ASSERT_EQ(five.size(), 8u);
    Bytes expectedFive = Sequence(8);
    // Five data bytes leave three to fill, each with the value 3.
    std::fill(expectedFive.begin() + 5, expectedFive.end(), 3);
    EXPECT_EQ(raw.Decrypt(five), expectedFive);

    const Bytes eight = padded.Encrypt(Sequence(8));
    ASSERT_EQ(eight.size(), 16u);
    Bytes expectedEight = Sequence(16);
    // A full block is followed by eight bytes of value 8, so the reader can tell padding from
    // data.
    std::fill(expectedEight.begin() + 8, expectedEight.end(), 8);
    EXPECT_EQ(raw.Decrypt(eight), expectedEight);
}

// Made with: printf 'Secret-Pass_123!x' | openssl enc -bf-ecb -K 000102030405060708090a0b0c0d0e0f
TEST(BlowfishTest, InteroperatesWithAStandardImplementation) {
    // Seventeen characters need seven bytes of padding, which gives the 24 bytes stored below.
    const std::string text = "Secret-Pass_123!x";
    const Bytes plain(text.begin(), text.end());
    const Bytes stored = FromHex("819009e7ae94a67c7baaabff78ecbba2d91afeacad6c2f76");

    Blowfish cipher(kKey);
    cipher.SetPaddingEnabled(true);
    EXPECT_EQ(cipher.Decrypt(stored), plain);
    EXPECT_EQ(cipher.Encrypt(plain), stored);
}

// A count outside 1 to 8, or filler that does not match it, is no error: the decrypted block is
// returned whole. Callers therefore get such data at full length.
TEST(BlowfishTest, PaddingThatDoesNotCheckOutIsKept) {
    Blowfish raw(kKey);
    Blowfish padded(kKey);
    padded.SetPaddingEnabled(true);
    const Bytes lastBlocks[] = {
        FromHex("0102030405060700"),  // 0
        FromHex("0102030405060709"),  // above 8
        FromHex("01020304050607ff"),
        FromHex("0102030405020303"),  // claims 3, only two match
    };
    for (const auto& block : lastBlocks) {
        // Encrypted without padding, so that the block's own last bytes stand where the padding
        // would be.
        const Bytes encrypted = raw.Encrypt(block);
        EXPECT_EQ(padded.Decrypt(encrypted), block);
    }
}

// Encryption needs whole blocks only while padding is off. Decryption needs them in both modes,
// because padded output is itself a multiple of 8.
TEST(BlowfishTest, RefusesLengthsTheModeCannotTake) {
    Blowfish cipher(kKey);
    try {
        cipher.Encrypt(Sequence(7));
        FAIL() << "unpadded 7 bytes encrypted";
    } catch (const launcher::core::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "Encryption failed");
    }
    for (bool padding : {false, true}) {
        SCOPED_TRACE(padding);
        cipher.SetPaddingEnabled(padding);
        // Covers less than a block, and one and two blocks with bytes left over.
        for (std::size_t length : {1u, 7u, 12u, 17u}) {
            try {
                cipher.Decrypt(Sequence(length));
                FAIL() << "decrypted " << length << " bytes";
            } catch (const launcher::core::InvalidOperationError& e) {
                EXPECT_STREQ(e.what(), "Decryption failed");
            }
        }
    }
}

// Empty input gives empty output even with padding on, where the usual scheme would add a block of
// eight.
TEST(BlowfishTest, EmptyInputPassesThroughInBothModes) {
    Blowfish cipher(kKey);
    for (bool padding : {false, true}) {
        cipher.SetPaddingEnabled(padding);
        EXPECT_TRUE(cipher.Encrypt({}).empty());
        EXPECT_TRUE(cipher.Decrypt({}).empty());
    }
}

TEST(BlowfishTest, KeyLengthLimits) {
    // One byte and 72 bytes are the two ends of the accepted range; the refused keys below lie
    // just outside it.
    EXPECT_NO_THROW(Blowfish(Bytes(1, 0x42)));
    EXPECT_NO_THROW(Blowfish(Bytes(72, 0x42)));

    const std::pair<Bytes, const char*> refused[] = {
        {Bytes{}, "Key cannot be null or empty"},
        {Bytes(73, 0x42), "Key too long (max 72 bytes)"},
    };
    for (const auto& [key, message] : refused) {
        try {
            // The object needs a name: Blowfish(key); on its own would declare a new variable
            // called key.
            Blowfish cipher(key);
            FAIL() << "key of " << key.size() << " bytes accepted";
        } catch (const launcher::core::ArgumentError& e) {
            EXPECT_STREQ(e.what(), message);
            EXPECT_EQ(e.ParamName(), "key");
        }
    }
}

// The two keys differ only in byte 71, the last one. The cipher's 18 subkeys of 4 bytes take in 72
// key bytes, so a key cut at the usual 56 would make both results equal.
TEST(BlowfishTest, KeyBeyondFiftySixBytesStillMatters) {
    Bytes key(72, 0x42);
    Blowfish a(key);
    key[71] = 0x43;
    Blowfish b(key);
    EXPECT_NE(a.Encrypt(Sequence(8)), b.Encrypt(Sequence(8)));
}

TEST(BlowfishTest, DisposedObjectRefusesUseButAnswersPadding) {
    Blowfish cipher(kKey);
    cipher.SetPaddingEnabled(true);
    cipher.Dispose();
    // Reading the setting still works and gives the last value set, while changing it is refused
    // below.
    EXPECT_TRUE(cipher.PaddingEnabled());

    const auto expectDisposed = [](auto&& action) {
        try {
            action();
            FAIL() << "no error after Dispose";
        } catch (const launcher::core::ObjectDisposedError& e) {
            EXPECT_EQ(e.ObjectName(), "Blowfish");
        }
    };
    expectDisposed([&] { cipher.Encrypt(Sequence(8)); });
    expectDisposed([&] { cipher.Decrypt(Sequence(8)); });
    expectDisposed([&] { cipher.SetPaddingEnabled(false); });
    // A second Dispose does nothing and does not throw.
    EXPECT_NO_THROW(cipher.Dispose());
}

}  // namespace
