/*
 * Checks how InstallationSettings reads its INI file, through Load for files, Parse for text with
 * a base folder, and the setters. Loading does not throw for the bad input used here: it leaves
 * values unset and adds entries to Problems, where an empty Key means the whole file and IsError
 * separates errors from warnings. Setters throw ArgumentError instead. In both ways the rejected
 * value must stay out of the message, as several of these settings are keys.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/application/configuration/InstallationSettings.h"
#include "launcher/core/Errors.h"
#include "support/TempDir.h"

namespace launcher::application::configuration {
namespace {

namespace fs = std::filesystem;
using launcher::tests::TempDir;
using launcher::tests::TestDataDir;

// Supplies the section header, without which the keys in the body would not be read.
std::string Ini(const std::string& body) { return "[Installation]\n" + body; }

TEST(InstallationSettingsLoad, ReadsEveryKeyOfAValidFile) {
    fs::path file = TestDataDir() / "configuration" / "installation-valid.ini";
    auto s = InstallationSettings::Load(file);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(s.Problems().empty()) << s.Problems().front().Key << ": " << s.Problems().front().Reason;
    EXPECT_EQ(s.SourcePath(), file);
    EXPECT_EQ(s.UpdateServerDomain(), "updates.example-service.test");
    EXPECT_EQ(s.LauncherStartUrl(), "_launcher.example-service.test");
    EXPECT_EQ(s.BunnyCdnAccessKey(), "0a1b2c3d-4e5f-6a7b-8c9d0e1f2a3b-4c5d-6e7f");
    EXPECT_EQ(s.BlowfishKey(), "00112233AABBCCDD");
    EXPECT_EQ(s.AccountCredentialsXorKey1(), 165);
    EXPECT_EQ(s.AccountCredentialsXorKey2(), 0x5A);
    // An ASSERT, because the next lines dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(s.LogScrambleTable().has_value());
    EXPECT_EQ((*s.LogScrambleTable())[0], 0x82);
    EXPECT_EQ((*s.LogScrambleTable())[3], 0xEE);
    EXPECT_EQ(s.GoogleDnsUrl(), "https://dns.google");
    EXPECT_EQ(s.CloudflareDnsUrl(), "https://cloudflare-dns.com");
    EXPECT_EQ(s.Quad9DnsUrl(), "https://dns.quad9.net");
    EXPECT_EQ(s.AdGuardDnsUrl(), "https://dns.adguard-dns.com");
    ASSERT_TRUE(s.ExtraCaFile().has_value());
    // The loaded path is absolute and normalised, so the expected one is brought into the same
    // form before comparing.
    EXPECT_EQ(*s.ExtraCaFile(), fs::absolute(TestDataDir() / "configuration" / "extra-ca.pem").lexically_normal());
    ASSERT_TRUE(s.SelfUpdatePublisherKey().has_value());
    EXPECT_EQ((*s.SelfUpdatePublisherKey())[0], 0x3d);
    EXPECT_EQ((*s.SelfUpdatePublisherKey())[31], 0x0c);
}

// The sample must stay loadable without a single problem while carrying no key of its own. The DNS
// address shows that it was read and not just skipped.
TEST(InstallationSettingsLoad, TheShippedSampleLoadsWithEverySecretUnset) {
    auto s = InstallationSettings::Load(fs::path(LAUNCHER_SOURCE_DIR) / "config" / "launcher-installation.sample.ini");
    EXPECT_TRUE(s.Problems().empty());
    EXPECT_FALSE(s.BlowfishKey() || s.AccountCredentialsXorKey1() || s.AccountCredentialsXorKey2() ||
                 s.LogScrambleTable() || s.SelfUpdatePublisherKey() || s.ExtraCaFile());
    // This setting is a plain string, so unset shows as empty and not as a missing optional.
    EXPECT_TRUE(s.BunnyCdnAccessKey().empty());
    EXPECT_FALSE(s.GoogleDnsUrl().empty());
}

TEST(InstallationSettingsLoad, MalformedValuesAreLeftUnsetWithAProblemNamingTheKey) {
    struct Row {
        const char* key;
        const char* value;
    };
    // Each row breaks one rule. For BlowfishKey these are lower case letters, 15 characters, 17
    // characters and a G that is no hex digit; 2147483648 is one above the signed 32-bit maximum,
    // and 0x1FFFFFFFF needs 33 bits.
    const Row rows[] = {
        {"UpdateServerDomain", "https://updates.example.test"},
        {"UpdateServerDomain", "two..dots.test"},
        {"LauncherStartUrl", "has space.test"},
        {"BunnyCdnAccessKey", "0A1B2C3D-4E5F-6A7B-8C9D0E1F2A3B-4C5D-6E7F"},
        {"BunnyCdnAccessKey", "0a1b2c3d-4e5f-6a7b-8c9d0e1f2a3b-4c5d-6e7"},
        {"BunnyCdnAccessKey", "0a1b2c3d4e5f-6a7b-8c9d-0e1f2a3b-4c5d-6e7f"},
        {"BlowfishKey", "00112233aabbccdd"},
        {"BlowfishKey", "00112233AABBCCD"},
        {"BlowfishKey", "00112233AABBCCDDE"},
        {"BlowfishKey", "00112233AABBCCDG"},
        {"AccountCredentialsXorKey1", "2147483648"},
        {"AccountCredentialsXorKey1", "12a"},
        {"AccountCredentialsXorKey2", "0x1FFFFFFFF"},
        {"AccountCredentialsXorKey2", "0xZZ"},
        {"LogScrambleTable", "00"},
        {"GoogleDnsUrl", "http://dns.google"},
        {"CloudflareDnsUrl", "https://cloudflare-dns.com/dns-query?x=1"},
        {"Quad9DnsUrl", "https:///dns-query"},
        {"ExtraCaFile", "missing-ca.pem"},
        {"SelfUpdatePublisherKey", "3d4017c3"},
    };
    // The folder stays empty, so the relative missing-ca.pem resolves to a file that does not
    // exist.
    TempDir dir;
    for (const auto& row : rows) {
        auto s = InstallationSettings::Parse(Ini(std::string(row.key) + " = " + row.value + "\n"), dir.path());
        ASSERT_EQ(s.Problems().size(), 1u) << row.key << " = " << row.value;
        const auto& p = s.Problems()[0];
        EXPECT_TRUE(p.IsError);
        EXPECT_EQ(p.Key, row.key);
        // The reason must not contain the value anywhere. A short value such as 00 makes this
        // strict: a number with two zeros in the message would fail it too.
        EXPECT_EQ(p.Reason.find(row.value), std::string::npos) << p.Reason;
        // The text holds just one key, so every setting has to be unset, including the one the row
        // tried to set.
        EXPECT_TRUE(s.UpdateServerDomain().empty() && s.LauncherStartUrl().empty() && s.BunnyCdnAccessKey().empty() &&
                    !s.BlowfishKey() && !s.AccountCredentialsXorKey1() && !s.AccountCredentialsXorKey2() &&
                    !s.LogScrambleTable() && s.GoogleDnsUrl().empty() && s.CloudflareDnsUrl().empty() &&
                    s.Quad9DnsUrl().empty() && !s.ExtraCaFile() && !s.SelfUpdatePublisherKey())
            << row.key;
    }
}

TEST(InstallationSettingsLoad, CredentialKeyForms) {
    // Decimal values must fit a signed 32-bit integer, while hex is taken as a 32-bit pattern:
    // 0xFFFFFFFF has all bits set and becomes -1. The prefix and the digits are accepted in either
    // case.
    const std::pair<const char*, int32_t> xorKeys[] = {
        {"0", 0}, {"-1", -1}, {"+5", 5}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"0xFFFFFFFF", -1}, {"0x80", 128}, {"0Xa5", 0xA5},
    };
    for (const auto& [text, value] : xorKeys) {
        auto s = InstallationSettings::Parse(Ini(std::string("AccountCredentialsXorKey1 = ") + text + "\n"), ".");
        EXPECT_EQ(s.AccountCredentialsXorKey1(), value) << text;
    }
    // Blank means "not set" and is no problem; the features that need the key refuse on their own.
    auto blank = InstallationSettings::Parse(Ini("BlowfishKey =\nAccountCredentialsXorKey1 =\n"), ".");
    EXPECT_TRUE(blank.Problems().empty());
    EXPECT_FALSE(blank.BlowfishKey().has_value());
}

TEST(InstallationSettingsLoad, FileLevelProblemsSetNothing) {
    TempDir dir;
    auto missing = InstallationSettings::Load(dir / "launcher-installation.ini");
    ASSERT_EQ(missing.Problems().size(), 1u);
    EXPECT_TRUE(missing.Problems()[0].IsError);
    EXPECT_TRUE(missing.Problems()[0].Key.empty());
    // The path is kept even though nothing could be read, so a message can still name the file.
    EXPECT_EQ(missing.SourcePath(), dir / "launcher-installation.ini");

    // The first text lacks the equals sign and the second repeats a key, with the same value both
    // times, which is still an error.
    const char* broken[] = {
        "[Installation]\nBlowfishKey 00112233AABBCCDD\n",
        "[Installation]\nBlowfishKey = 00112233AABBCCDD\nBlowfishKey = 00112233AABBCCDD\n",
        "BlowfishKey = 00112233AABBCCDD\n",  // no section
    };
    for (const char* text : broken) {
        auto s = InstallationSettings::Parse(text, dir.path());
        EXPECT_FALSE(s.BlowfishKey().has_value()) << text;
        // Searches the whole list, as other problems may be reported beside the one for the file.
        bool fileLevelError = false;
        for (const auto& p : s.Problems()) {
            if (p.IsError && p.Key.empty()) fileLevelError = true;
            EXPECT_EQ(p.Reason.find("00112233"), std::string::npos);
        }
        EXPECT_TRUE(fileLevelError) << text;
    }
}

TEST(InstallationSettingsLoad, AFifoInPlaceOfTheFileIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const fs::path path = dir / "launcher-installation.ini";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Should the load block on the FIFO, a writer comes after a generous wait and the test fails
    // instead of hanging.
    std::atomic<bool> loaded{false}, hadToUnblock{false};
    // Opening a FIFO for reading normally blocks until a writer opens it, so this thread can act
    // as that writer. It polls 200 times for 50 ms, about 10 seconds, before it steps in.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (loaded) return;
        hadToUnblock = true;
        // With O_NONBLOCK the open fails at once when nobody is reading, so the watchdog itself
        // cannot hang. The close then gives a waiting reader the end of the file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    auto s = InstallationSettings::Load(path);
    // Set before the join, so the watchdog leaves its loop at the next poll and not after the full
    // wait.
    loaded = true;
    watchdog.join();
    EXPECT_FALSE(hadToUnblock);
    ASSERT_EQ(s.Problems().size(), 1u);
    EXPECT_TRUE(s.Problems()[0].IsError);
    EXPECT_TRUE(s.Problems()[0].Key.empty());
}

TEST(InstallationSettingsLoad, AFileAboveOneMebibyteIsRefusedUnread) {
    TempDir dir;
    const fs::path path = dir / "launcher-installation.ini";
    // Ends inside a comment line, so the padding that follows adds length without adding content.
    const std::string head = Ini("BlowfishKey = 00112233AABBCCDD\n; ");
    // A long comment line: harmless text, but reading a huge one costs many times its size.
    for (const size_t size : {size_t{InstallationSettings::MaxFileBytes}, size_t{InstallationSettings::MaxFileBytes + 1}}) {
        SCOPED_TRACE(size);
        // Fills up to exactly the wanted size, counting the header, so the two rounds differ by a
        // single byte on either side of the limit.
        launcher::tests::WriteText(path, head + std::string(size - head.size(), 'x'));
        auto s = InstallationSettings::Load(path);
        // A file of exactly the limit is still accepted.
        if (size <= InstallationSettings::MaxFileBytes) {
            EXPECT_TRUE(s.Problems().empty());
            EXPECT_TRUE(s.BlowfishKey().has_value());
            continue;
        }
        // The key stands near the start of the file, yet it must not be taken over: a file that is
        // too large is refused as a whole.
        EXPECT_FALSE(s.BlowfishKey().has_value());
        ASSERT_EQ(s.Problems().size(), 1u);
        EXPECT_TRUE(s.Problems()[0].IsError);
        EXPECT_TRUE(s.Problems()[0].Key.empty());
        EXPECT_EQ(s.Problems()[0].Reason, "is larger than 1 MiB; no installation values are set");
    }
}

// Expects three warnings: for Stray before the section, for BlowFishKey, whose capital F makes it
// a different name, and for what stands under [Other]. None is an error, and the correctly placed
// BlowfishKey is still read.
TEST(InstallationSettingsLoad, UnknownAndStrayKeysAreWarnedAboutOthersStillRead) {
    auto s = InstallationSettings::Parse(
        "Stray = 1\n[Installation]\nBlowfishKey = 00112233AABBCCDD\nBlowFishKey = x\n[Other]\nUpdateServerDomain = a.test\n",
        ".");
    EXPECT_EQ(s.BlowfishKey(), "00112233AABBCCDD");
    EXPECT_TRUE(s.UpdateServerDomain().empty());
    ASSERT_EQ(s.Problems().size(), 3u);
    for (const auto& p : s.Problems()) EXPECT_FALSE(p.IsError) << p.Key;
}

// The three BOM bytes stand directly before the section header and the lines end in CRLF. A BOM
// left in place would hide the section, and a leftover carriage return would become part of the
// path.
TEST(InstallationSettingsLoad, Utf8FileWithByteOrderMarkAndCyrillicCaPath) {
    TempDir dir;
    fs::create_directories(dir / "Сертификаты");
    // The certificate file has to exist, since a path to a missing file is reported as a problem.
    launcher::tests::WriteText(dir / "Сертификаты" / "ca.pem", "pem");
    launcher::tests::WriteText(dir / "launcher-installation.ini",
                               "\xEF\xBB\xBF[Installation]\r\nExtraCaFile = Сертификаты/ca.pem\r\n");
    auto s = InstallationSettings::Load(dir / "launcher-installation.ini");
    EXPECT_TRUE(s.Problems().empty());
    ASSERT_TRUE(s.ExtraCaFile().has_value());
    // The relative path in the file is resolved against the folder of the INI file, not the
    // working directory.
    EXPECT_EQ(*s.ExtraCaFile(), (dir / "Сертификаты" / "ca.pem").lexically_normal());
}

TEST(InstallationSettingsSetters, RefuseBadFormsWithoutRepeatingTheValue) {
    InstallationSettings s;
    try {
        // Has the right length of 16 but is not hex, so the form is refused for its characters
        // alone.
        s.SetBlowfishKey("secretsecretsecr");
        // Reached only when the setter did not throw, and then it fails the test.
        FAIL();
    } catch (const core::ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), "BlowfishKey");
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
    EXPECT_THROW(s.SetBunnyCdnAccessKey("x"), core::ArgumentError);
    // Unlike a path read from the file, the setter has no base folder to resolve against, so a
    // relative path is refused.
    EXPECT_THROW(s.SetExtraCaFile("relative.pem"), core::ArgumentError);
    // A refused call leaves the setting as it was, here unset.
    EXPECT_FALSE(s.BlowfishKey().has_value());
    EXPECT_NO_THROW(s.SetBlowfishKey("FFFFFFFFFFFFFFFF"));
}

}  // namespace
}  // namespace launcher::application::configuration
