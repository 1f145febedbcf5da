/*
 * Checks that problems in an installation settings file are logged by key name while the values
 * stay out of the log. Well-formed, malformed and unparsable ini files are loaded, their problems
 * are logged to an in-memory sink, and the collected text is searched for the values. The
 * malformed file then takes the route of a real start: it is set in ProjectConfig, LoggerFactory
 * writes the log file, and the decoded file is searched again. That second half changes
 * process-wide state and has to put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DlogDecoder.h"
#include "support/TempDir.h"
#include "launcher/application/configuration/InstallationSettings.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"

namespace launcher::infrastructure::logging {
namespace {

using application::configuration::InstallationSettings;
using application::configuration::ProjectConfig;

// Writes the high half of each byte first, so 0x3C becomes "3c" and 256 bytes become 512 digits.
std::string HexTable(uint32_t seed) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : launcher::tests::RandomBytes(256, seed)) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

// Values that look like real ones; the first set is well-formed, the second is not.
const std::vector<std::pair<std::string, std::string>> GoodValues = {
    {"BlowfishKey", "9F3A6C1E5B7D2048"},
    {"BunnyCdnAccessKey", "4c1f7a2e-9b3d-4e8a-b6c5d2f1e0a9-7c3b-2d1e"},
    {"AccountCredentialsXorKey1", "-1589532947"},
    {"AccountCredentialsXorKey2", "0x5A3C19E7"},
    {"LogScrambleTable", HexTable(11)},
    {"SelfUpdatePublisherKey", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
};
// Each entry misses the accepted form in one way: the letter case is swapped in the first two, the
// first XOR key has eleven hex digits and does not fit 32 bits, the second is no number, the table
// has 510 digits instead of 512, and the last key lacks its final two digits.
const std::vector<std::pair<std::string, std::string>> BadValues = {
    {"BlowfishKey", "9f3a6c1e5b7d2048"},
    {"BunnyCdnAccessKey", "4C1F7A2E-9B3D-4E8A-B6C5D2F1E0A9-7C3B-2D1E"},
    {"AccountCredentialsXorKey1", "0x15895329477"},
    {"AccountCredentialsXorKey2", "SECRETXOR99"},
    {"LogScrambleTable", HexTable(12).substr(0, 510)},
    {"SelfUpdatePublisherKey", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f70751"},
};

std::string IniOf(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = "[Installation]\n";
    for (const auto& [key, value] : values) text += key + " = " + value + "\n";
    return text;
}

// The second search is the stricter one: a value such as 0x5A3C19E7 that was logged shortened to
// 0x5A3C19 would pass the first and fail here. A failure prints the key and not the value.
void ExpectNoValue(const std::string& logText, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        EXPECT_EQ(logText.find(value), std::string::npos) << key << " leaked";
        // Not even a recognisable piece of it.
        EXPECT_EQ(logText.find(value.substr(0, 8)), std::string::npos) << key << " leaked in part";
    }
}

TEST(LoggingInstallationSettings, NoKeyValueReachesTheLog) {
    launcher::tests::TempDir dir;
    // Adds an unknown key and an unknown section, whose values must stay out of the log just like
    // those of known keys.
    std::string text = IniOf(GoodValues) + "UnknownSecretName = S3cr3tValueNotLogged\n" + "[Other]\n" +
                       "Stray = AnotherValueNotLogged\n";
    launcher::tests::WriteText(dir / "good.ini", text);
    launcher::tests::WriteText(dir / "bad.ini", IniOf(BadValues));
    // A line without "=" makes the whole file unreadable; the parser's message quotes the line.
    launcher::tests::WriteText(dir / "broken.ini", "[Installation]\nBlowfishKey 9F3A6C1E5B7D2048\n");

    auto sink = std::make_shared<InMemorySink>();
    Logger logger = Logger::ToSink(sink, LogLevel::Verbose, "Launcher.Configuration");
    for (const char* name : {"good.ini", "bad.ini", "broken.ini"}) {
        // Load has to return for all three files, even the unparsable one; the problems travel in
        // the returned settings and are logged from there.
        auto settings = InstallationSettings::Load(dir / name);
        LoggerFactory::LogInstallationSettingsProblems(logger, settings);
    }
    std::string logText = sink->AllText();
    ExpectNoValue(logText, GoodValues);
    ExpectNoValue(logText, BadValues);
    EXPECT_EQ(logText.find("S3cr3tValueNotLogged"), std::string::npos);
    EXPECT_EQ(logText.find("AnotherValueNotLogged"), std::string::npos);
    // The problems themselves are there, by key name.
    for (const auto& [key, value] : BadValues) EXPECT_NE(logText.find("Installation setting " + key), std::string::npos) << key;
    // An unknown key is reported by its name, and the unparsable file by its file name.
    EXPECT_NE(logText.find("UnknownSecretName"), std::string::npos);
    EXPECT_NE(logText.find("broken.ini"), std::string::npos);

    // The same through the process-wide start-up path and the real file.
    ProjectConfig::SetInstallation(InstallationSettings::Load(dir / "bad.ini"));
    std::filesystem::path logPath = dir / "Logs" / "Launcher_20260101000000.log";
    LoggerFactory::Initialize(logPath, true);
    // The log must be closed before it is decoded. Initialize was given the .log name, but the
    // file on disk carries .dlog.
    LoggerFactory::Close();
    auto records = launcher::tests::DlogDecoder::DecodeFile(dir / "Logs" / "Launcher_20260101000000.dlog",
                                                            HashUtils::ScrambleTable());
    std::string fileText;
    for (const auto& r : records) fileText += r + "\n";
    EXPECT_NE(fileText.find("Installation setting BlowfishKey"), std::string::npos) << fileText;
    ExpectNoValue(fileText, BadValues);
    // Puts default settings back, since the malformed ones would otherwise stay in force for later
    // tests in this process.
    ProjectConfig::SetInstallation(InstallationSettings());
}

}  // namespace
}  // namespace launcher::infrastructure::logging
