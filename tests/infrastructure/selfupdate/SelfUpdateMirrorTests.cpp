// The self-update through the real download service, against the local HTTPS test mirror: the
// descriptor, the package and its signature travel as they would from a CDN.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/VersionNumber.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/ZstdNative.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"
#include "launcher/infrastructure/selfupdate/XxHashChecksumCalculator.h"
#include "mirror/TestMirror.h"
#include "support/CapturedLog.h"
#include "support/Ed25519TestKey.h"
#include "support/RecordingProcessStarter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher::infrastructure;
using launcher::tests::mirror::TestMirror;

class SelfUpdateFromMirror : public testing::Test {
protected:
    // Puts an old launcher on disk, then has the server offer a newer one: the compressed package,
    // its descriptor and the mirror's TXT record. No signature is published here, so a test has to
    // call Sign before Check.
    void SetUp() override {
        fs::create_directories(dir / "install");
        running = dir / "install" / "launcher";
        launcher::tests::WriteText(running, "old launcher");
        fs::permissions(running, fs::perms(0755));
        program = launcher::tests::RandomBytes(200000, 3);
        launcher::tests::WriteBytes(dir / "program", program);
        // The package is made with LzmaNative although its published name ends in .zst, so the
        // ending alone does not tell how it was packed.
        ASSERT_EQ(compression::LzmaNative::lzma_compress_file((dir / "program").string(), (dir / "package").string(),
                                                             program.size(), 9, {}),
                  0);
        const auto package = launcher::tests::ReadBytes(dir / "package");
        server.AddFile(Name, std::string(package.begin(), package.end()));
        selfupdate::LauncherXml xml;
        xml.Version = "1.0.9.0";
        // Hash and size describe the unpacked program, not the package that is downloaded. Taking
        // them from the package would make the integrity check fail.
        xml.Hash = compression::ZstdNative::xxhash32_buffer(program.data(), program.size());
        xml.Size = static_cast<std::int64_t>(program.size());
        xml.Name = Name;
        server.AddFile("launcher.xml", xml.ToXml());
        // The TXT lookup for this name leads back to the same server, so the download service
        // finds its mirror by the usual DNS route. The name has to match the one passed to
        // DownloadService in Check.
        server.SetTxtRecords("mirrors.test", {{server.BaseUrl(0)}});
    }

    // The signature is served under the package name plus ".sig", but the tests compute it over
    // the unpacked program.
    void Sign(const std::vector<std::uint8_t>& signature) {
        server.AddFile(Name + ".sig", std::string(signature.begin(), signature.end()));
    }

    // Builds the whole chain anew and runs one check, so nothing held in memory carries over from
    // an earlier call. It returns true when an update was applied in these tests.
    bool Check() {
        network::dns::DohSettings doh;
        // All four resolver addresses point at the test server, so whichever is asked, the lookup
        // stays local. The extra CA file is needed for both the resolver and the HTTP client, as
        // each opens its own HTTPS connections.
        doh.GoogleUrl = doh.CloudflareUrl = doh.Quad9Url = doh.AdGuardUrl = server.BaseUrl(0);
        doh.ExtraCaFile = TestMirror::CaFile();
        network::HttpClientSettings http;
        http.ExtraCaFile = TestMirror::CaFile();
        auto downloads = std::make_shared<network::DownloadService>(
            std::make_shared<network::HttpClient>(http),
            std::make_shared<network::dns::DnsMirrorProvider>(logging::Logger(), doh),
            std::make_shared<persistence::OptionsRepository>(logging::Logger(), dir / "launcher-settings.json"),
            logging::Logger(), false, "mirrors.test");
        selfupdate::SelfUpdateService::Options options;
        options.ExecutablePath = [this] { return std::optional<fs::path>(running); };
        options.CurrentVersion = launcher::core::VersionNumber(1, 0, 8, 0);
        options.PublisherKey = publisher.PublicKey();
        options.GameFolder = dir.path();
        options.Starter = starter;
        selfupdate::SelfUpdateService service(log.logger, downloads,
                                              std::make_shared<compression::CompressionProviderFactory>(),
                                              std::make_shared<selfupdate::XxHashChecksumCalculator>(), options);
        return service.CheckAndUpdateAsync();
    }

    const std::string Name = "launcher.1.0.9.0.a.zst";
    TestMirror server;
    launcher::tests::TempDir dir;
    fs::path running;
    std::vector<unsigned char> program;
    launcher::tests::Ed25519TestKey publisher;
    std::shared_ptr<launcher::tests::RecordingProcessStarter> starter =
        std::make_shared<launcher::tests::RecordingProcessStarter>();
    launcher::tests::CapturedLog log;
};

TEST_F(SelfUpdateFromMirror, AGoodSignatureIsInstalled) {
    Sign(publisher.Sign(program));
    EXPECT_TRUE(Check());
    EXPECT_EQ(launcher::tests::ReadBytes(running), program);
    EXPECT_EQ(starter->LastArguments(), std::vector<std::string>{"--from-update"});
    // One request per file shows that nothing is fetched twice and that the signature really came
    // over the network.
    EXPECT_EQ(server.RequestsFor("launcher.xml").size(), 1u);
    EXPECT_EQ(server.RequestsFor(Name).size(), 1u);
    EXPECT_EQ(server.RequestsFor(Name + ".sig").size(), 1u);
}

TEST_F(SelfUpdateFromMirror, ABadSignatureIsRefused) {
    auto signature = publisher.Sign(program);
    // Flipping one bit keeps the length right, so the refusal comes from the signature check
    // itself and not from a malformed size.
    signature[0] ^= 1;
    Sign(signature);
    EXPECT_FALSE(Check());
    // A refused update must leave both traces untouched: the file on disk and the process starter.
    EXPECT_EQ(launcher::tests::ReadText(running), "old launcher");
    EXPECT_TRUE(starter->LastArguments().empty());
    EXPECT_TRUE(log.HasError("Update signature check failed: {FileName} is not signed with the publisher key"));
}

}  // namespace
