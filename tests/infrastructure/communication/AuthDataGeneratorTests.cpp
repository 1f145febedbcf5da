/*
 * Checks the login token: a 100-byte record of name, password, PIN, server, character and address,
 * masked with four repeating bytes and written as 200 hex digits. Token builds one with fixed keys
 * and a fixed adapter list, and PasswordForm encrypts the password the way the generator expects
 * to decrypt it. Unmask turns the digits back into the record, so tests can look at fields by
 * offset: name at 0, password at 32, PIN at 64, server at 76, character at 80, address at 81.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/communication/AuthDataGenerator.h"
#include "launcher/infrastructure/cryptography/Blowfish.h"

using launcher::infrastructure::communication::AuthDataGenerator;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Test-only key material: not the shape of a real installation's values.
const std::string TestKey = "TESTKEY-ACCOUNTS";
// Both values apply to each password byte, together 0x34 ^ 0x0F = 0x3B. PasswordForm repeats these
// low bytes as literals, so change them together.
constexpr std::int32_t TestXor1 = 0x1234;  // low byte 0x34
constexpr std::int32_t TestXor2 = 0x0F;

Bytes KeyBytes() { return Bytes(TestKey.begin(), TestKey.end()); }

// Replaces the machine's own adapter list, so that the mask, and with it the token, is the same on
// every host. With fail set, listing throws, which drives the fallback to zero digits.
class FixedAdapters : public launcher::platform::INetworkAdapters {
public:
    explicit FixedAdapters(std::vector<launcher::platform::NetworkAdapter> list, bool fail = false)
        : _list(std::move(list)), _fail(fail) {}
    std::vector<launcher::platform::NetworkAdapter> GetAdapters() const override {
        if (_fail) throw launcher::core::IoError("no list", 5);
        return _list;
    }

private:
    std::vector<launcher::platform::NetworkAdapter> _list;
    bool _fail;
};

// The order matters: the mask is taken from the first entry, and the address of wlan0 must not
// influence it.
const FixedAdapters Ethernet({{"eth0", 2, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, {"wlan0", 3, {1, 2, 3, 4, 5, 6}}});
const FixedAdapters NoAdapters({});

// The stored password form, built here with the cipher itself: XOR, then Blowfish with padding.
Bytes PasswordForm(const std::string& password) {
    Bytes bytes(password.begin(), password.end());
    // The XOR comes before encryption, so the generator has to decrypt first and XOR afterwards.
    // For example 'p' is 0x70 and goes into the cipher as 0x4B.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(b ^ 0x34 ^ 0x0F);
    launcher::infrastructure::cryptography::Blowfish cipher(KeyBytes());
    // Blowfish works on 8-byte blocks; without padding a short password such as "pw" would not
    // fill one.
    cipher.SetPaddingEnabled(true);
    return cipher.Encrypt(bytes);
}

std::string Token(const std::string& name, const std::string& password, const std::string& pin, std::int32_t server,
                  std::int32_t character, const std::string& ip = "",
                  const launcher::platform::INetworkAdapters& adapters = Ethernet) {
    // An empty password is passed as no bytes at all, not as an encrypted empty text.
    const Bytes form = password.empty() ? Bytes{} : PasswordForm(password);
    return AuthDataGenerator::GetAuthString(name, form, pin, server, character, TestXor1, TestXor2, ip, KeyBytes(),
                                            adapters);
}

// Back from the 200 hex digits to the record, undoing the mask.
std::array<std::uint8_t, 100> Unmask(const std::string& token, std::array<std::uint8_t, 4> mask) {
    EXPECT_EQ(token.size(), 200u);
    std::array<std::uint8_t, 100> record{};
    for (size_t i = 0; i < 100; ++i) {
        // Two digits make one byte, and XOR with the same mask byte undoes it: digits "52" at byte
        // 1 give 0x52 ^ 0x30 = 0x62, 'b'.
        record[i] = static_cast<std::uint8_t>(std::stoi(token.substr(2 * i, 2), nullptr, 16) ^ mask[i % 4]);
    }
    return record;
}

// The first mask byte is zero, so every fourth record byte, from byte 0 on, shows unmasked in the
// token.
constexpr std::array<std::uint8_t, 4> EthernetMask{0x00, 0x30, 0x31, 0x41};  // "001A2B3C4D5E": '0' '1' 'A'
constexpr std::array<std::uint8_t, 4> ZeroMask{0x00, 0x30, 0x30, 0x30};      // "000000000000"

TEST(AuthDataGeneratorTest, TokenOfAFixedAccountMatchesTheRecordWorkedOutByHand) {
    const std::string token = Token("ab", "pw", "12", 0x01020304, 2, "10.0.0.1");

    // The record, field by field, then masked with 00 30 31 41 and written as hex.
    std::array<std::uint8_t, 100> record{};
    record[0] = 'a';
    record[1] = 'b';
    record[32] = 'p';
    record[33] = 'w';
    record[64] = '1';
    record[65] = '2';
    // The server number is stored little-endian in four bytes: 0x01020304 becomes 04 03 02 01.
    record[76] = 0x04;
    record[77] = 0x03;
    record[78] = 0x02;
    record[79] = 0x01;
    record[80] = 0x02;
    const std::string ip = "10.0.0.1";
    for (size_t i = 0; i < ip.size(); ++i) record[81 + i] = static_cast<std::uint8_t>(ip[i]);
    std::string expected;
    char hex[3];
    for (size_t i = 0; i < 100; ++i) {
        // The buffer holds two digits and the terminator. Byte 1 is 0x62 ^ 0x30 = 0x52, written
        // "52".
        std::snprintf(hex, sizeof hex, "%02X", record[i] ^ EthernetMask[i % 4]);
        expected += hex;
    }
    EXPECT_EQ(token, expected);
    // The first eight record bytes 61 62 00 00 00 00 00 00 under the mask, spelled out.
    EXPECT_EQ(token.substr(0, 16), "6152314100303141");
    EXPECT_EQ(token, Token("ab", "pw", "12", 0x01020304, 2, "10.0.0.1")) << "same inputs, same token";
}

TEST(AuthDataGeneratorTest, FieldsAreCutAtTheirLimits) {
    const std::string fortyLetters(40, 'n');
    const std::string password33(33, 'p');
    // Every text here is longer than its field: 40 letters are cut to 31, 33 password bytes to 32,
    // 13 PIN digits to 9 and the 20-character address to 15, which drops the port.
    const auto record = Unmask(Token(fortyLetters, password33, "1234567890123", -1, -1, "123.123.123.123:7777"),
                               EthernetMask);
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(record[i], 'n');
    EXPECT_EQ(record[31], 0) << "the name keeps a terminating zero";
    for (size_t i = 32; i < 64; ++i) EXPECT_EQ(record[i], 'p') << "the password fills its field";
    for (size_t i = 64; i < 73; ++i) EXPECT_EQ(record[i], "1234567890123"[i - 64]);
    EXPECT_EQ(record[73], 0);
    EXPECT_EQ(record[74], 0);
    EXPECT_EQ(record[75], 0);
    // -1 gives FF in all four server bytes and in the single character byte.
    for (size_t i = 76; i < 81; ++i) EXPECT_EQ(record[i], 0xFF) << "server -1 and character -1";
    EXPECT_EQ(std::string(record.begin() + 81, record.begin() + 96), "123.123.123.123");
    EXPECT_EQ(record[96], 0);

    // A password of exactly 32 bytes has no terminator in its field and must not spill into the
    // PIN at byte 64.
    const auto exact = Unmask(Token("x", std::string(32, 'q'), "", 0, 0), EthernetMask);
    for (size_t i = 32; i < 64; ++i) EXPECT_EQ(exact[i], 'q');
    EXPECT_EQ(exact[64], 0);
}

TEST(AuthDataGeneratorTest, MultiByteNameIsCutInsideACharacter) {
    // 15 two-byte letters and one more: byte 30 is the first half of the 16th letter.
    std::string name;
    // Sixteen letters take 32 bytes against a limit of 31. The limit counts bytes, so the lead
    // byte D0 stays without its second half; a cut at whole letters would leave 0 at byte 30.
    for (int i = 0; i < 16; ++i) name += "\xD0\x96";
    const auto record = Unmask(Token(name, "", "", 0, 0), EthernetMask);
    EXPECT_EQ(record[29], 0x96);
    EXPECT_EQ(record[30], 0xD0);
    EXPECT_EQ(record[31], 0x00);
}

TEST(AuthDataGeneratorTest, NoPasswordLeavesItsFieldZero) {
    const auto record = Unmask(Token("name", "", "", 7, 1), EthernetMask);
    for (size_t i = 32; i < 64; ++i) EXPECT_EQ(record[i], 0);
    EXPECT_EQ(record[80], 1);
}

TEST(AuthDataGeneratorTest, MaskComesFromTheFirstAdapterOrZeroDigits) {
    EXPECT_EQ(AuthDataGenerator::GetMacAddress(Ethernet), "001A2B3C4D5E");
    EXPECT_EQ(AuthDataGenerator::GetMacAddress(NoAdapters), "000000000000");
    // A failed listing must not reach the caller; it gives the same zero digits as an empty list.
    EXPECT_EQ(AuthDataGenerator::GetMacAddress(FixedAdapters({}, true)), "000000000000");
    // A short address is filled with zeros on the right up to twelve digits.
    EXPECT_EQ(AuthDataGenerator::GetMacAddress(FixedAdapters({{"tun0", 4, {0xAB, 0xCD}}})), "ABCD00000000");

    const std::string token = Token("ab", "", "", 0, 0, "", NoAdapters);
    EXPECT_EQ(token.substr(0, 8), "61523030") << "mask 00 30 30 30";
    const auto record = Unmask(token, ZeroMask);
    EXPECT_EQ(record[0], 'a');
    EXPECT_EQ(record[1], 'b');
}

TEST(AuthDataGeneratorTest, TokenIsTwoHundredUpperCaseHexDigits) {
    for (const auto& name : {std::string(), std::string("u"), std::string(64, 'z')}) {
        // Character 300 does not fit its one-byte field, yet the token length must not change.
        const std::string token = Token(name, "secret-ish", "99", 123456, 300);
        ASSERT_EQ(token.size(), AuthDataGenerator::TokenLength);
        EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
    }
}

TEST(AuthDataGeneratorTest, PasswordFormOfTwelveBytesFailsToDecrypt) {
    // Twelve bytes are not a whole number of 8-byte cipher blocks, so decryption has to fail and
    // no token may come out.
    const Bytes twelve(12, 0x55);
    try {
        AuthDataGenerator::GetAuthString("a", twelve, "", 0, 0, TestXor1, TestXor2, "", KeyBytes(), Ethernet);
        FAIL() << "a token was built";
    } catch (const launcher::core::InvalidOperationError& error) {
        EXPECT_STREQ(error.what(), "Decryption failed");
    }
}

TEST(AuthDataGeneratorTest, CopyStringKeepsRoomForTheTerminator) {
    std::array<std::uint8_t, 4> field{9, 9, 9, 9};
    AuthDataGenerator::CopyString(field, "");
    // An empty text writes nothing, not even a terminator.
    EXPECT_EQ(field, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    AuthDataGenerator::CopyString(field, "abcdef");
    // At most three bytes go into a field of four, and the last one is left as it was, not zeroed.
    // The terminating zero therefore depends on the caller passing a zeroed field.
    EXPECT_EQ(field, (std::array<std::uint8_t, 4>{'a', 'b', 'c', 9}));

    std::array<std::uint8_t, 3> data{0x00, 0xFF, 0x3B};
    // Only the low byte of each value counts: 0x34 ^ 0x0F = 0x3B, so 0xFF becomes 0xC4 and 0x3B
    // becomes 0, while 0x77 has no effect.
    AuthDataGenerator::XorCredential(data, 0x7700 | 0x34, 0x0F);
    EXPECT_EQ(data, (std::array<std::uint8_t, 3>{0x3B, 0xC4, 0x00}));
}

}  // namespace
