/*
 * Publishes a small generated file as if it were the launcher and checks the exit code, the files
 * left beside it and the console text. The path, the version and the clock are all handed to
 * PublishMode::Run, so file names and date are known beforehand and the output can be compared as
 * a whole. The archive is unpacked again to prove that it holds the same bytes. The failure cases
 * block an output by putting a folder in its place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "launcher/application/PublishMode.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/ZstdNative.h"
#include "support/TempDir.h"

using launcher::application::PublishMode;
using launcher::infrastructure::compression::LzmaNative;
using launcher::infrastructure::compression::ZstdNative;
using launcher::tests::TempDir;
namespace fs = std::filesystem;

namespace {

// The descriptor's date is expected in UTC: 1767312000 is midnight on 2026-01-02, and the
// remaining 11045 seconds are 03:04:05.
const auto PublishTime = std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));  // 2026-01-02 03:04:05

class Publish : public testing::Test {
protected:
    void SetUp() override {
        // Random bytes hardly shrink, so the run of equal bytes is what makes the archive clearly
        // smaller. Together they give the 500000 bytes named in the descriptor.
        program = launcher::tests::RandomBytes(300000, 11);
        program.insert(program.end(), 200000, 'A');  // something to compress
        executable = dir / "stem.exe";
        launcher::tests::WriteBytes(executable, program);
    }
    int Run(std::ostringstream& out) {
        return PublishMode::Run(out, {executable, "1.0.8.0", [] { return PublishTime; }});
    }
    TempDir dir;
    fs::path executable;
    std::vector<unsigned char> program;
};

TEST_F(Publish, WritesTheDescriptorAndAPackageThatUnpacksToTheExecutable) {
    // The comparison of the whole text below shows that this content is replaced and not added to.
    launcher::tests::WriteText(dir / "launcher.xml", "an older descriptor that is much longer than the new one ...");
    std::ostringstream out;
    ASSERT_EQ(Run(out), 0) << out.str();

    // The hash covers the executable, not the archive. The descriptor carries it in decimal, the
    // console as eight hexadecimal digits.
    const std::uint32_t hash = ZstdNative::xxhash32_buffer(program.data(), program.size());
    EXPECT_EQ(launcher::tests::ReadText(dir / "launcher.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<launcher version=\"1.0.8.0\" hash=\"" + std::to_string(hash) + "\" size=\"500000\" "
              "name=\"stem.1.0.8.0.a.zst\" date=\"2026-01-02 03:04:05\">\r\n</launcher>");

    // An LZMA-alone file: properties, dictionary size, the executable's (not the archive's) size.
    const fs::path archive = dir / "stem.1.0.8.0.a.zst";
    const auto packed = launcher::tests::ReadBytes(archive);
    // The header takes 1 + 4 + 8 = 13 bytes; the loop below reads up to index 12.
    ASSERT_GT(packed.size(), 13u);
    std::uint64_t size = 0;
    // The size is stored lowest byte first: 20 A1 07 and five zeros give 32 + 41216 + 458752 =
    // 500000. The cast is needed because an int cannot be shifted by 32 or more.
    for (int i = 0; i < 8; ++i) size |= static_cast<std::uint64_t>(packed[5 + i]) << (8 * i);
    EXPECT_EQ(size, program.size());
    EXPECT_LT(packed.size(), program.size());
    // Despite its .zst name, the archive is unpacked by the LZMA codec.
    ASSERT_EQ(LzmaNative::lzma_decompress_file(archive.string(), (dir / "back").string(), {}), 0);
    EXPECT_EQ(launcher::tests::ReadBytes(dir / "back"), program);

    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", hash);
    EXPECT_EQ(out.str(),
              "=== Launcher Publish Mode ===\n\n"
              "Executable: stem.exe\n"
              "Directory: " + dir.path().string() + "\n\n"
              "Version: 1.0.8.0\n"
              "Calculating XXHash... " + hex + "\n"
              "Compressing to stem.1.0.8.0.a.zst... Done (" + std::to_string(packed.size()) + " bytes)\n"
              "Creating launcher.xml... Done\n\n"
              "=== Publish Complete ===\n"
              "  launcher.xml: " + (dir / "launcher.xml").string() + "\n"
              "  stem.1.0.8.0.a.zst: " + archive.string() + "\n\n");
}

TEST_F(Publish, AnExecutableWithoutAVersionPublishesAs1000) {
    std::ostringstream out;
    // An empty version string stands for an executable without one.
    ASSERT_EQ(PublishMode::Run(out, {executable, "", [] { return PublishTime; }}), 0);
    EXPECT_TRUE(fs::exists(dir / "stem.1.0.0.0.a.zst"));
    EXPECT_NE(launcher::tests::ReadText(dir / "launcher.xml").find("version=\"1.0.0.0\""), std::string::npos);
}

TEST_F(Publish, FailuresEndWithOne) {
    {
        std::ostringstream out;
        // No clock is needed, as the run ends before a date is written.
        EXPECT_EQ(PublishMode::Run(out, {std::nullopt, "1.0.8.0", {}}), 1);
        EXPECT_NE(out.str().find("ERROR: Cannot determine current executable path\n"), std::string::npos);
        EXPECT_EQ(PublishMode::Run(out, {dir / "missing", "1.0.8.0", {}}), 1);
    }
    {
        // The archive's place is taken by a folder: the codec cannot write it.
        fs::create_directory(dir / "stem.1.0.8.0.a.zst");
        std::ostringstream out;
        EXPECT_EQ(Run(out), 1);
        EXPECT_NE(out.str().find("Compressing to stem.1.0.8.0.a.zst... FAILED\nERROR: Compression failed: "),
                  std::string::npos)
            << out.str();
        // The archive comes first, so a failed compression leaves no descriptor naming a package
        // that does not exist.
        EXPECT_FALSE(fs::exists(dir / "launcher.xml"));
        // The next block needs this place free, so that only the descriptor can fail there.
        fs::remove(dir / "stem.1.0.8.0.a.zst");
    }
    {
        // Here compression succeeds and writing the descriptor fails, which must also end with 1.
        fs::create_directory(dir / "launcher.xml");
        std::ostringstream out;
        EXPECT_EQ(Run(out), 1);
        EXPECT_NE(out.str().find("Creating launcher.xml... \nERROR: "), std::string::npos) << out.str();
    }
}

}  // namespace
