/*
 * Feeds bytes and account lists through the binary account format in both directions and compares
 * the results exactly. Most inputs are built field by field with FileBuilder, parsed from a string
 * stream, and often serialized again to be matched with the original bytes. Other tests go through
 * real files, to cover permissions, cancellation and reading in pieces. The fixture shares one log
 * sink between the format and the test, because an unsupported version shows up as a warning and
 * an empty list, while damaged data is reported by an exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <tuple>
#include <sys/stat.h>

#include "AccountTestSupport.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/persistence/AccountFileFormat.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using launcher::domain::Account;
using launcher::infrastructure::logging::InMemorySink;
using launcher::infrastructure::logging::Logger;
using launcher::infrastructure::persistence::AccountCredentials;
using launcher::infrastructure::persistence::AccountFileFormat;
using launcher::infrastructure::persistence::AccountList;
using namespace launcher::tests::accounts;

namespace {

// The iterator range carries zero bytes over as well. Construction from a C string would stop at
// the first one, and these files begin with zeros.
std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each account is copied into its own shared object, since the elements of an initializer list are
// const and live no longer than the call.
AccountList List(std::initializer_list<Account> accounts) {
    AccountList list;
    for (const auto& a : accounts) list.push_back(std::make_shared<Account>(a));
    return list;
}

// GoogleTest builds a new fixture for each test, so the log starts empty and no test sees the
// warnings of another.
class AccountFileFormatTest : public testing::Test {
protected:
    std::shared_ptr<InMemorySink> sink = std::make_shared<InMemorySink>();
    // Must stay declared after the sink: members are initialized in declaration order, and the
    // logger is made from the sink here.
    AccountFileFormat format{std::make_shared<const AccountCredentials>(TestCredentials()), Logger::ToSink(sink)};

    // The second argument is just a label for messages. It is the "test.bin" that the
    // unsupported-version warning is expected to name.
    AccountList Parse(const Bytes& bytes) {
        std::istringstream input(AsString(bytes));
        return format.Parse(input, "test.bin");
    }
    // The failure text of a read that must fail.
    std::string ParseFailure(const Bytes& bytes) {
        try {
            Parse(bytes);
        } catch (const std::exception& error) {
            return error.what();
        }
        // A read that wrongly succeeds yields this text, so the caller's comparison fails with a
        // readable message.
        return "(no failure)";
    }
};

// Two accounts, laid out by hand from the format's description.
Bytes GoldenFile() {
    // Version 3 and a count of 2, then the records. The second record covers the other side of
    // each field: text outside ASCII, no password, no PIN, and -1 for server and character.
    return FileBuilder()
        .Int(3)
        .Int(2)
        .Record(u"Main", "player_one", "pass-one", u"1234", 5, 2)
        .Record(u"Жена", "Вторая", "", u"", -1, -1)
        .bytes;
}

TEST_F(AccountFileFormatTest, GoldenFileIsReadAndWrittenBackByteForByte) {
    const Bytes golden = GoldenFile();
    const AccountList accounts = Parse(golden);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0]->DisplayName, "Main");
    EXPECT_EQ(accounts[0]->Name, "player_one");
    // Names come back as plain text, but the password stays in its encrypted form; reading does
    // not decrypt it.
    EXPECT_EQ(accounts[0]->PasswordHashed, PasswordForm("pass-one")) << "password bytes are copied unchanged";
    EXPECT_EQ(accounts[0]->Pin, "1234");
    EXPECT_EQ(accounts[0]->ServerId, 5);
    EXPECT_EQ(accounts[0]->CharacterNumber, 2);
    // The process id is not part of the record, so a freshly read account starts at 0.
    EXPECT_EQ(accounts[0]->ProcessId(), 0);
    EXPECT_EQ(accounts[1]->DisplayName, "Жена");
    EXPECT_EQ(accounts[1]->Name, "Вторая");
    EXPECT_TRUE(accounts[1]->PasswordHashed.empty());
    EXPECT_EQ(accounts[1]->ServerId, -1);

    // Byte equality also requires that encrypting the same name twice gives the same bytes, as the
    // names were decrypted on reading and are encrypted anew here.
    EXPECT_EQ(AsBytes(format.Serialize(accounts)), golden);
}

// Fixtures made by tests/data/accounts/make-golden.py with OpenSSL's Blowfish, from the layout
// alone: the cipher steps and their order are checked against an outside implementation.
TEST_F(AccountFileFormatTest, CommittedGoldenFilesReadAndWriteBackIdentically) {
    const auto dataDir = launcher::tests::TestDataDir() / "accounts";
    const auto v3 = format.Read(dataDir / "golden-v3.bin");
    ASSERT_EQ(v3.size(), 4u);
    // The third name is exactly eight bytes long, a full cipher block, which is where padding
    // mistakes would show. The last row leaves all texts empty but still carries a character
    // number.
    const std::tuple<std::string, std::string, std::string, std::string, int, int> expected[] = {
        {"Main", "player_one", "pass-one", "1234", 5, 2},
        {"Жена", "Вторая", "", "", -1, -1},
        {"", "eightchr", "пароль-тест", "", 0, 0},
        {"", "", "", "", -1, 7}};
    AccountCredentials credentials = TestCredentials();
    for (size_t i = 0; i < v3.size(); ++i) {
        const auto& [display, name, password, pin, server, character] = expected[i];
        EXPECT_EQ(v3[i]->DisplayName, display);
        EXPECT_EQ(v3[i]->Name, name);
        EXPECT_EQ(credentials.DecryptPassword(v3[i]->PasswordHashed), password);
        EXPECT_EQ(v3[i]->Pin, pin);
        EXPECT_EQ(v3[i]->ServerId, server);
        EXPECT_EQ(v3[i]->CharacterNumber, character);
    }
    EXPECT_EQ(AsBytes(format.Serialize(v3)), launcher::tests::ReadBytes(dataDir / "golden-v3.bin"));

    // Version 2 records end after the PIN, so server and character must come out as -1.
    const auto v2 = format.Read(dataDir / "golden-v2.bin");
    ASSERT_EQ(v2.size(), 1u);
    EXPECT_EQ(v2[0]->Name, "legacy");
    EXPECT_EQ(credentials.DecryptPassword(v2[0]->PasswordHashed), "pw-old");
    EXPECT_EQ(v2[0]->Pin, "42");
    EXPECT_EQ(v2[0]->ServerId, -1);
    EXPECT_EQ(v2[0]->CharacterNumber, -1);
}

TEST_F(AccountFileFormatTest, SmallFieldsHaveTheirExactBytes) {
    // An empty list is just the header: version 3 and count 0, each as four bytes with the highest
    // byte first.
    EXPECT_EQ(AsBytes(format.Serialize({})), (Bytes{0, 0, 0, 3, 0, 0, 0, 0}));

    std::string out;
    AccountFileFormat::WriteQString(out, "ab");
    // The length counts bytes, not characters: "ab" is two UTF-16 units, so 4, followed by 00 61
    // and 00 62, high byte first.
    EXPECT_EQ(AsBytes(out), (Bytes{0, 0, 0, 4, 0, 0x61, 0, 0x62}));
    out.clear();
    AccountFileFormat::WriteQString(out, "");
    EXPECT_EQ(AsBytes(out), (Bytes{0, 0, 0, 0}));

    // At least one byte is added before rounding up to the 8-byte block: 7 bytes give 8, while 8
    // bytes give 16. An empty name is the exception and is stored with length 0, without any
    // block.
    for (const auto& [name, formLength] : {std::pair{std::string(7, 'x'), 8u}, std::pair{std::string(8, 'x'), 16u},
                                           std::pair{std::string(), 0u}}) {
        const std::string file = format.Serialize(List({Account(name, "", {}, "")}));
        // version, count, empty display name, then the name form's length
        const Bytes lengthBytes(file.begin() + 12, file.begin() + 16);
        EXPECT_EQ(lengthBytes, (Bytes{0, 0, 0, static_cast<std::uint8_t>(formLength)})) << name;
    }
}

// Zero-length arrays must be taken as empty values and not handed to the cipher as damaged blocks.
// Writing them again must not turn them into padded blocks either.
TEST_F(AccountFileFormatTest, EmptyNameAndNoPasswordReadBackEmpty) {
    const Bytes file = FileBuilder().Int(3).Int(1).String(u"").Array({}).Array({}).String(u"").Int(-1).Int(-1).bytes;
    const auto accounts = Parse(file);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->Name, "");
    EXPECT_TRUE(accounts[0]->PasswordHashed.empty());
    EXPECT_EQ(AsBytes(format.Serialize(accounts)), file);
}

TEST_F(AccountFileFormatTest, VersionTwoRecordsHaveNoServerOrCharacter) {
    const Bytes file =
        FileBuilder().Int(2).Int(1).String(u"D").Array(NameForm("old")).Array(PasswordForm("pw")).String(u"9").bytes;
    const auto accounts = Parse(file);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->Name, "old");
    EXPECT_EQ(accounts[0]->ServerId, -1);
    EXPECT_EQ(accounts[0]->CharacterNumber, -1);
    // Written again as version 3.
    const std::string rewritten = format.Serialize(accounts);
    // The version is stored with its highest byte first, so its value sits in the fourth byte.
    EXPECT_EQ(rewritten[3], 3);
}

TEST_F(AccountFileFormatTest, UnknownVersionsAreAnEmptyAnswerWithAWarning) {
    for (std::int32_t version : {4, 1, 0, -1}) {
        sink->Clear();
        // The count promises one record but none follows. Getting an empty list instead of an
        // end-of-data error shows that no record is read once the version is refused.
        EXPECT_TRUE(Parse(FileBuilder().Int(version).Int(1).bytes).empty());
        EXPECT_TRUE(sink->Contains("Account file format version unsupported in test.bin: got " +
                                   std::to_string(version) + ", expected 2 or 3"))
            << version;
    }
}

TEST_F(AccountFileFormatTest, LengthBoundsAreEnforcedWithTheirTexts) {
    struct Case {
        const char* what;
        Bytes file;
        std::string failure;  // empty: accepted
    };
    // The declared length and the number of bytes really present are separate, so a case can
    // announce a length that the data does not back up.
    auto withString = [](std::int32_t length, size_t present) {
        return FileBuilder().Int(3).Int(1).Int(length).Raw(Bytes(present, 0x41)).Array({}).Array({}).String(u"")
            .Int(0).Int(0).bytes;
    };
    // The array under test stands in the password's place. Its content is not decrypted on
    // reading, so arbitrary bytes are accepted and the length alone decides.
    auto withArray = [](std::int32_t length, size_t present) {
        return FileBuilder().Int(3).Int(1).String(u"").Array({}).Int(length).Raw(Bytes(present, 7)).String(u"")
            .Int(0).Int(0).bytes;
    };
    // Both limits are inclusive: 512 bytes for a string and 1024 for an array. The huge array has
    // no data behind it, yet the length is what gets reported, so the bound is checked before
    // reading. Qt's own streams use -1 for a null string; here it is refused.
    const Case cases[] = {
        {"string 512", withString(512, 512), ""},
        {"string 513", withString(513, 513), "Invalid QString byte length: 513"},
        {"string -1", withString(-1, 0), "Invalid QString byte length: -1"},
        {"string min", withString(INT32_MIN, 0), "Invalid QString byte length: -2147483648"},
        {"array 1024", withArray(1024, 1024), ""},
        {"array 1025", withArray(1025, 1025), "Invalid QByteArray length: 1025"},
        {"array -1", withArray(-1, 0), "Invalid QByteArray length: -1"},
        {"huge array", withArray(INT32_MAX, 0), "Invalid QByteArray length: 2147483647"},
    };
    for (const auto& c : cases) {
        if (c.failure.empty()) {
            EXPECT_EQ(Parse(c.file).size(), 1u) << c.what;
        } else {
            EXPECT_EQ(ParseFailure(c.file), c.failure) << c.what;
        }
    }
}

TEST_F(AccountFileFormatTest, AnyTruncationFailsTheWholeReadAndTrailingBytesAreIgnored) {
    const Bytes golden = GoldenFile();
    // Each shorter prefix is tried, from no bytes at all to one byte short, so cuts fall inside
    // the header, inside lengths and inside contents.
    for (size_t length = 0; length < golden.size(); ++length) {
        const Bytes cut(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(Parse(cut), launcher::core::FormatError) << "cut at " << length;
    }
    Bytes longer = golden;
    // Reading stops after the counted records, so the five extra bytes are never interpreted.
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(Parse(longer).size(), 2u);
}

TEST_F(AccountFileFormatTest, HugeCountsAndBadNameFormsFailWithoutPartialResults) {
    // A count of two billion with one record behind it: fails at the end of the data, without
    // reserving room for the count first.
    Bytes huge = FileBuilder().Int(3).Int(INT32_MAX).Record(u"a", "b", "c", u"", 0, 0).bytes;
    EXPECT_EQ(ParseFailure(huge), "Unable to read beyond the end of the stream.");
    EXPECT_THROW(Parse(FileBuilder().Int(3).Int(-1).bytes), launcher::core::FormatError);

    // The first record is good, but the second name has 12 bytes, which is not a whole number of
    // 8-byte blocks. The failure must discard the good record too.
    Bytes badName = FileBuilder().Int(3).Int(2).Record(u"a", "fine", "", u"", 0, 0)
                        .String(u"b").Array(Bytes(12, 1)).Array({}).String(u"").Int(0).Int(0).bytes;
    EXPECT_EQ(ParseFailure(badName), "Decryption failed");
}

TEST_F(AccountFileFormatTest, StorableLimitsMatchWhatTheReaderAccepts) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
    std::string display255;
    // 127 emoji of two units each make 254, and the "x" makes 255. In UTF-8 the same text is 509
    // bytes, so a limit that counted bytes would wrongly refuse it.
    for (int i = 0; i < 127; ++i) display255 += emoji;
    display255 += "x";
    struct Case {
        const char* what;
        Account account;
        bool storable;
    };
    // The limits follow from the reader's: 256 units are 512 bytes. A name of 1023 bytes pads to
    // 1024 and fits, while 1024 bytes pad to 1032 and do not. A password is passed in already
    // encrypted, so its length counts as it is.
    const Case cases[] = {
        {"display 256 units", Account("n", std::string(256, 'd'), {}, ""), true},
        {"display 257 units", Account("n", std::string(257, 'd'), {}, ""), false},
        {"display 255 units with pairs", Account("n", display255, {}, ""), true},
        {"display 257 units with pairs", Account("n", display255 + emoji, {}, ""), false},
        {"pin 256", Account("n", "", {}, std::string(256, '1')), true},
        {"pin 257", Account("n", "", {}, std::string(257, '1')), false},
        {"name 1023 bytes", Account(std::string(1023, 'n'), "", {}, ""), true},
        {"name 1024 bytes", Account(std::string(1024, 'n'), "", {}, ""), false},
        {"password form 1024", Account("n", "", Bytes(1024, 1), ""), true},
        {"password form 1032", Account("n", "", Bytes(1032, 1), ""), false},
    };
    for (const auto& c : cases) {
        if (c.storable) {
            const std::string file = format.Serialize(List({c.account}));
            // Accepted accounts are read back as well, so the writer cannot accept something the
            // reader would later reject.
            const auto back = Parse(AsBytes(file));
            ASSERT_EQ(back.size(), 1u) << c.what;
            EXPECT_EQ(back[0]->Name, c.account.Name) << c.what;
            EXPECT_EQ(back[0]->DisplayName, c.account.DisplayName) << c.what;
        } else {
            EXPECT_THROW(format.Serialize(List({c.account})), launcher::core::ArgumentError) << c.what;
        }
    }
}

TEST_F(AccountFileFormatTest, WriteIsOwnerOnlyAndLeavesTheOldFileOnRefusalOrCancel) {
    launcher::tests::TempDir dir;
    const auto path = dir / "launcher.bin";
    format.Write(path, List({Account("one", "One", PasswordForm("x"), "")}));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Group and others get no access, as the file holds names and password forms.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto before = launcher::tests::ReadBytes(path);

    EXPECT_THROW(format.Write(path, List({Account(std::string(2000, 'n'), "", {}, "")})), launcher::core::ArgumentError);
    launcher::core::CancellationTokenSource cancelled;
    cancelled.Cancel();
    // Without the cancellation this empty list would replace the stored account with an eight-byte
    // file, so the unchanged bytes below prove that nothing was written.
    EXPECT_THROW(format.Write(path, List({}), cancelled.Token()), launcher::core::OperationCanceled);
    EXPECT_EQ(launcher::tests::ReadBytes(path), before);

    const auto back = format.Read(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->Name, "one");
}

TEST_F(AccountFileFormatTest, AFileLargerThanOneReadPieceReadsWhole) {
    launcher::tests::TempDir dir;
    AccountList many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(std::make_shared<Account>("name" + std::to_string(i), "Display", PasswordForm("pw"), "1", i, 1));
    format.Write(dir / "many.bin", many);
    ASSERT_GT(fs::file_size(dir / "many.bin"), 3u * 16384);  // several of the reader's pieces
    const auto back = format.Read(dir / "many.bin");
    ASSERT_EQ(back.size(), many.size());
    // Comparing the names in order catches a byte lost or repeated where two pieces meet, since
    // that would shift all fields after it.
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(back[i]->Name, many[i]->Name);
    // Cut inside the last record: still all or nothing.
    fs::resize_file(dir / "many.bin", fs::file_size(dir / "many.bin") - 2);
    EXPECT_THROW(format.Read(dir / "many.bin"), launcher::core::FormatError);
}

TEST_F(AccountFileFormatTest, WithoutKeysNothingIsReadOrWritten) {
    // The cipher key is missing while both XOR keys are present. Even an empty list, which has
    // nothing to encrypt, must be refused.
    AccountFileFormat keyless(std::make_shared<const AccountCredentials>(std::nullopt, TestXor1, TestXor2),
                              Logger::ToSink(sink));
    EXPECT_THROW(keyless.Serialize({}), launcher::core::InvalidOperationError);
    std::istringstream input(AsString(GoldenFile()));
    EXPECT_THROW(keyless.Parse(input, "x"), launcher::core::InvalidOperationError);
}

}  // namespace
