/*
 * Gathers checks of small platform services: signature verification, runtime and browser probes,
 * elevation, a private temporary folder and message boxes on a stream. The signature test signs
 * with a freshly made test key and then changes one input at a time, so each refusal has a single
 * cause. The probes ask the machine the test runs on, which therefore needs the WebKit browser
 * runtime installed. The remaining tests use a real folder and an in-memory stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/platform/ConsoleMessageBox.h"
#include "launcher/platform/Ed25519Signature.h"
#include "launcher/platform/LinuxCodeSignature.h"
#include "launcher/platform/LinuxElevatedRunner.h"
#include "launcher/platform/LinuxRuntimeRegistry.h"
#include "launcher/platform/PrivateTempFolder.h"
#include "launcher/platform/WebKitBrowserRuntime.h"
#include "support/Ed25519TestKey.h"

using namespace launcher::platform;
using launcher::tests::Ed25519TestKey;

namespace {

TEST(Ed25519Signature, AcceptsOnlyTheSignatureOfThisMessageUnderThisKey) {
    Ed25519TestKey publisher;
    Ed25519TestKey stranger;
    // The zero byte in the middle shows that the message is taken by its length and not as a
    // terminated string.
    const std::vector<std::uint8_t> message = {'E', 'L', 'F', 0, 1, 2, 3};
    const auto signature = publisher.Sign(message);
    const auto key = publisher.PublicKey();
    EXPECT_TRUE(Ed25519Signature::Verify(key, message, signature));

    auto otherMessage = message;
    // Flips a single bit: the last byte goes from 3 to 2.
    otherMessage.back() ^= 1;
    auto brokenSignature = signature;
    brokenSignature[10] ^= 0x40;
    // One byte short of the 64 that an Ed25519 signature has.
    const std::vector<std::uint8_t> shortSignature(signature.begin(), signature.end() - 1);
    EXPECT_FALSE(Ed25519Signature::Verify(key, otherMessage, signature));
    EXPECT_FALSE(Ed25519Signature::Verify(key, message, brokenSignature));
    EXPECT_FALSE(Ed25519Signature::Verify(key, message, shortSignature));
    EXPECT_FALSE(Ed25519Signature::Verify(stranger.PublicKey(), message, signature));
    // Public keys have 32 bytes; one of 31 must be refused without being read past its end.
    EXPECT_FALSE(Ed25519Signature::Verify(std::vector<std::uint8_t>(31), message, signature));
}

TEST(RuntimeProbes, LinuxReportsTheRuntimesItRunsOn) {
    LinuxRuntimeRegistry registry;
    // Which of the two keys applies depends on the system's word size, so the test asks the
    // registry first.
    const std::string key(registry.Is64BitOperatingSystem() ? LinuxRuntimeRegistry::VcRuntimeKey64
                                                            : LinuxRuntimeRegistry::VcRuntimeKey32);
    const auto runtime = registry.OpenLocalMachineKey(key);
    ASSERT_NE(runtime, nullptr);
    // The value is compared together with its type: a 32-bit integer 1, not the text "1".
    EXPECT_EQ(runtime->GetValue("Installed"), RegistryValue(std::int32_t{1}));
    ASSERT_TRUE(runtime->GetValue("Version").has_value());
    EXPECT_NE(std::get<std::string>(*runtime->GetValue("Version")).find("glibc"), std::string::npos);
    // Keys the registry does not know give null rather than an exception.
    EXPECT_EQ(registry.OpenLocalMachineKey("SOFTWARE\\Other"), nullptr);

    const auto browser = WebKitBrowserRuntime().QueryVersion();
    ASSERT_EQ(browser.Status, BrowserRuntimeVersion::State::Installed) << browser.Text;
    // Two dots mean three parts, as in "2.40.1".
    EXPECT_EQ(std::count(browser.Text.begin(), browser.Text.end(), '.'), 2) << browser.Text;
    // A library name that cannot be loaded has to read as not installed, not as an error.
    EXPECT_EQ(WebKitBrowserRuntime("libno-such-browser.so.0").QueryVersion().Status,
              BrowserRuntimeVersion::State::NotInstalled);
}

TEST(RuntimeProbes, NothingIsRunElevatedOrTrustedByEmbeddedSignature) {
    // A program that exists is still not accepted for the named publisher.
    EXPECT_FALSE(LinuxCodeSignature().VerifyPublisher("/bin/sh", "Microsoft Corporation"));
    // The program exists and would succeed, so the exception comes from the refusal to run
    // anything elevated.
    EXPECT_THROW(LinuxElevatedRunner().RunElevatedAndWait("/bin/true", ""), launcher::core::NotSupportedError);
}

TEST(PrivateTempFolder, IsOwnerOnlyAndGoesWithItsContent) {
    std::filesystem::path path;
    {
        PrivateTempFolder folder;
        path = folder.Path();
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // With a file inside, a plain rmdir would fail, so the folder has to be removed together
        // with its content.
        std::FILE* file = std::fopen((path / "installer.exe").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // The folder object was destroyed at the end of the block, which is what deletes the path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ConsoleMessageBox, WritesTheMessageAndAnswersQuestionsWithNo) {
    char* text = nullptr;
    size_t size = 0;
    // The stream fills a buffer it allocates itself; text and size are dependable only after a
    // flush or close.
    std::FILE* stream = open_memstream(&text, &size);
    ConsoleMessageBox box(stream);
    box.Show("Line one.\r\n\r\nLine two.", "Error", MessageBoxIcon::Error);
    EXPECT_FALSE(box.AskYesNo("Restart now?", "Restart Required", MessageBoxIcon::Warning));
    // Closing sets the final text and size, so it comes before the comparison; the buffer then
    // belongs to the caller and is freed below.
    std::fclose(stream);
    // Each message is written as title, colon and text with one line end, and CR LF pairs inside
    // it become single line feeds.
    EXPECT_EQ(std::string(text, size), "Error: Line one.\n\nLine two.\nRestart Required: Restart now?\n");
    std::free(text);
}

}  // namespace
