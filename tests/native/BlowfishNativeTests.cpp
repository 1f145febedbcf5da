/*
 * Tests the C interface of a Blowfish library: creating a context from a key, switching padding,
 * and encrypting and decrypting buffers in ECB mode. Published vectors fix the cipher itself, and
 * the later tests check block independence, padding and refusals. Encrypting and decrypting return
 * the number of bytes produced, or -1 for arguments they refuse. Context owns what blowfish_init
 * returns and frees it at the end of its scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blowfish.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Context = std::unique_ptr<blowfish_ctx, void (*)(blowfish_ctx*)>;

// Reads two digits per byte, so "4EF9" gives 4E and F9; an odd last digit is ignored.
Bytes Hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A refused key gives an empty Context, for which the deleter is not run. Padding is set both
// ways, so tests that use this helper do not depend on a default.
Context Make(const Bytes& key, bool padding = false) {
    Context c(blowfish_init(key.data(), static_cast<int32_t>(key.size())), blowfish_free);
    if (c) blowfish_set_padding(c.get(), padding ? 1 : 0);
    return c;
}

// Published ECB test vectors (Eric Young's set): key, plain text, cipher text.
struct Vector { const char* key; const char* plain; const char* cipher; };
// Keys here are 8 bytes long and plain texts are one block, so a row covers key setup and a single
// block in both directions.
const Vector kVariableKey[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The same set's key-length vectors: the first n bytes of one key, n = 1 to 24.
const char* kLongKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
const char* kLongKeyPlain = "FEDCBA9876543210";
// Entry n - 1 belongs to the key of n bytes; the 24 entries use up all 48 digits of kLongKey.
const char* kByKeyLength[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// The ASSERTs return from this helper and not from the calling test, so a bad vector does not stop
// the ones after it. Decryption starts from the published cipher text, so matching errors in both
// directions cannot cancel out.
void ExpectVector(const Bytes& key, const Bytes& plain, const Bytes& cipher) {
    Context c = Make(key);
    ASSERT_TRUE(c);
    Bytes out(8);
    ASSERT_EQ(blowfish_encrypt(c.get(), plain.data(), 8, out.data(), 8), 8);
    EXPECT_EQ(out, cipher);
    ASSERT_EQ(blowfish_decrypt(c.get(), cipher.data(), 8, out.data(), 8), 8);
    EXPECT_EQ(out, plain);
}

TEST(BlowfishNativeTest, PublishedEcbVectors) {
    for (const auto& v : kVariableKey) {
        SCOPED_TRACE(v.key + std::string(" / ") + v.plain);
        ExpectVector(Hex(v.key), Hex(v.plain), Hex(v.cipher));
    }
    const Bytes longKey = Hex(kLongKey);
    for (size_t n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        ExpectVector(Bytes(longKey.begin(), longKey.begin() + static_cast<long>(n)), Hex(kLongKeyPlain),
                     Hex(kByKeyLength[n - 1]));
    }
}

TEST(BlowfishNativeTest, EcbEncryptsEveryBlockAlone) {
    Context c = Make(Hex("0123456789ABCDEF"));
    // The two literals join into 24 bytes, three blocks. The first and third are equal and must
    // give equal results; chaining would make them differ. The expected values are those the table
    // above lists for this key.
    const Bytes plain = Hex("00000000000000001111111111111111" "0000000000000000");
    Bytes out(plain.size());
    ASSERT_EQ(blowfish_encrypt(c.get(), plain.data(), 24, out.data(), 24), 24);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Hex("245946885754369A"));
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 16), Hex("61F9C3802281B096"));
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Hex("245946885754369A"));
}

TEST(BlowfishNativeTest, PaddingRoundTripsEveryLength) {
    Context c = Make(Bytes{'k', 'e', 'y'}, true);
    for (int32_t n = 1; n <= 72; ++n) {
        SCOPED_TRACE(n);
        Bytes plain(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 37 + n);
        // A full block is added when the length already divides by 8: n = 5 gets 3 pad bytes,
        // making 8, and n = 8 gets 8, making 16. So n + 8 bytes hold every result.
        const int32_t pad = 8 - n % 8;
        Bytes enc(static_cast<size_t>(n + 8));
        ASSERT_EQ(blowfish_encrypt(c.get(), plain.data(), n, enc.data(), n + 8), n + pad);
        // Without padding the last block decrypts to pad bytes of value pad.
        Context raw = Make(Bytes{'k', 'e', 'y'});
        Bytes check(static_cast<size_t>(n + pad));
        ASSERT_EQ(blowfish_decrypt(raw.get(), enc.data(), n + pad, check.data(), n + pad), n + pad);
        for (int32_t i = n; i < n + pad; ++i) EXPECT_EQ(check[i], pad);
        Bytes dec(static_cast<size_t>(n + pad));
        // Decrypting returns the length without the pad, though the buffer has room for the padded
        // length; bytes past n are not compared.
        ASSERT_EQ(blowfish_decrypt(c.get(), enc.data(), n + pad, dec.data(), n + pad), n);
        EXPECT_EQ(Bytes(dec.begin(), dec.begin() + n), plain);
    }
}

TEST(BlowfishNativeTest, PaddingThatDoesNotCheckOutStays) {
    Context raw = Make(Bytes{1, 2, 3, 4, 5});
    Context padded = Make(Bytes{1, 2, 3, 4, 5}, true);
    // None of these blocks ends in a valid pad: 00, 09 and FF are outside 1 to 8; 03 asks for
    // three 03 bytes but finds 02 03 03; 08 asks for eight but the seventh byte is 07. The raw
    // context makes the cipher text, and the padded one must hand back all 8 bytes.
    for (const char* block : {"4142434445464700", "4142434445464709", "41424344454647FF",
                              "4142434445020303", "0808080808080708"}) {
        SCOPED_TRACE(block);
        const Bytes plain = Hex(block);
        Bytes enc(8), dec(8);
        ASSERT_EQ(blowfish_encrypt(raw.get(), plain.data(), 8, enc.data(), 8), 8);
        EXPECT_EQ(blowfish_decrypt(padded.get(), enc.data(), 8, dec.data(), 8), 8);
        EXPECT_EQ(dec, plain);
    }
}

TEST(BlowfishNativeTest, RefusesBadArguments) {
    // 72 bytes is the longest key accepted and 73 the first length refused; a single byte is
    // enough.
    const Bytes key72(72, 0xA5), key73(73, 0xA5);
    EXPECT_TRUE(Make(Bytes{7}));
    EXPECT_TRUE(Make(key72));
    EXPECT_EQ(blowfish_init(key73.data(), 73), nullptr);
    EXPECT_EQ(blowfish_init(key72.data(), 0), nullptr);
    EXPECT_EQ(blowfish_init(key72.data(), -1), nullptr);
    EXPECT_EQ(blowfish_init(nullptr, 8), nullptr);
    blowfish_set_padding(nullptr, 1);
    blowfish_free(nullptr);

    Context off = Make(key72), on = Make(key72, true);
    Bytes in(16, 1), out(32);
    EXPECT_EQ(blowfish_encrypt(nullptr, in.data(), 8, out.data(), 32), -1);
    EXPECT_EQ(blowfish_encrypt(off.get(), nullptr, 8, out.data(), 32), -1);
    EXPECT_EQ(blowfish_encrypt(off.get(), in.data(), 8, nullptr, 32), -1);
    EXPECT_EQ(blowfish_encrypt(off.get(), in.data(), 0, out.data(), 32), -1);
    EXPECT_EQ(blowfish_encrypt(off.get(), in.data(), 7, out.data(), 32), -1);
    EXPECT_EQ(blowfish_encrypt(off.get(), in.data(), 16, out.data(), 15), -1);
    EXPECT_EQ(blowfish_encrypt(on.get(), in.data(), 8, out.data(), 15), -1);  // needs 16
    // 5 bytes pad to 8 and just fit, while the 8 bytes above pad to 16 and miss by one.
    EXPECT_EQ(blowfish_encrypt(on.get(), in.data(), 5, out.data(), 8), 8);
    EXPECT_EQ(blowfish_encrypt(on.get(), in.data(), 8, out.data(), -1), -1);
    // A length near the top must not wrap when the pad is added.
    EXPECT_EQ(blowfish_encrypt(on.get(), in.data(), INT32_MAX, out.data(), INT32_MAX), -1);
    // These refusals are the same with and without padding: the length must be above 0 and divide
    // by 8, and the output needs room for 16 bytes when 16 go in.
    for (blowfish_ctx* c : {off.get(), on.get()}) {
        EXPECT_EQ(blowfish_decrypt(c, in.data(), 12, out.data(), 32), -1);
        EXPECT_EQ(blowfish_decrypt(c, in.data(), 0, out.data(), 32), -1);
        EXPECT_EQ(blowfish_decrypt(c, in.data(), 16, out.data(), 8), -1);
        EXPECT_EQ(blowfish_decrypt(c, nullptr, 8, out.data(), 8), -1);
        EXPECT_EQ(blowfish_decrypt(c, in.data(), 8, nullptr, 8), -1);
    }
    EXPECT_EQ(blowfish_decrypt(nullptr, in.data(), 8, out.data(), 8), -1);
}

TEST(BlowfishNativeTest, KeyBytesBeyondTheLengthDoNotCount) {
    // The last two bytes lie past the given length of 8. The result equals the published one for
    // the 8-byte key, so they had no effect.
    const Bytes buffer = Hex("0123456789ABCDEFFFFF");
    Context a(blowfish_init(buffer.data(), 8), blowfish_free);
    const Bytes plain(8, 0);
    Bytes out(8);
    // Padding was not set on this context, yet 8 bytes go in and 8 come out, so a new context
    // starts without it.
    ASSERT_EQ(blowfish_encrypt(a.get(), plain.data(), 8, out.data(), 8), 8);
    EXPECT_EQ(out, Hex("245946885754369A"));
}

}  // namespace
