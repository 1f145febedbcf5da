// The same mirror folder served by a real web server: resume and failover must give the
// same bytes. Also the HTTP/2-only resolver client against a server that speaks HTTP/2.
#include <fstream>

#include "MirrorTestFixture.h"
#include "launcher/infrastructure/network/dns/DohBaseProvider.h"
#include "launcher/infrastructure/network/dns/Quad9DnsProvider.h"
#include "mirror/NginxServer.h"

namespace launcher::tests::network {
namespace {
using infrastructure::network::dns::DohBaseProvider;
using infrastructure::network::dns::DohSettings;
using infrastructure::network::dns::Quad9DnsProvider;
using mirror::NginxServer;

class NginxTest : public MirrorTest {
protected:
    void SetUp() override {
        if (!NginxServer::FindExecutable()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs nginx-light)";
        content = Pattern(2 * 1024 * 1024 + 77, 5);
        std::filesystem::create_directories(dir / "www" / "game");
        WriteText(dir / "www" / "game" / "f.bin", content);
    }
    std::string content;
};

TEST_F(NginxTest, ResumedDownloadAndFailoverGiveTheSameBytes) {
    NginxServer nginx({.Root = dir / "www"});
    server.AddFile("game/f.bin", content);
    server.SetFault("game/f.bin", {.Status = 500});
    // The failing mirror stands on the other address: a failure blocks its whole host.
    auto service = Service({server.BaseUrl(1), nginx.BaseUrl()});

    const auto target = dir / "out" / "f.bin";
    std::filesystem::create_directories(target.parent_path());
    WriteText(target, content.substr(0, 777777));
    EXPECT_EQ(service->DownloadFileAsync("game/f.bin", target), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(target) == content);
    EXPECT_TRUE(service->IsMirrorFailed(server.BaseUrl(1)));
    EXPECT_TRUE(log.Has("Attempting to resume download from byte 777777"));
    EXPECT_TRUE(log.Has("Resuming: true"));

    // A second file from nothing, and one answered 416 because it is already whole.
    const auto fresh = dir / "out" / "g.bin";
    EXPECT_EQ(service->DownloadFileAsync("game/f.bin", fresh), DownloadResult::Successful());
    EXPECT_TRUE(ReadText(fresh) == content);
    EXPECT_EQ(service->DownloadFileAsync("game/f.bin", fresh), DownloadResult::Successful());
    EXPECT_TRUE(log.Has("Assuming download complete."));
}

TEST_F(NginxTest, Http2ResolverTakesTheWireAnswerOfItsMediaType) {
    const std::string query(reinterpret_cast<const char*>(DohBaseProvider::BuildDnsQuery("mirrors.test").data()), 30);
    WriteText(dir / "www" / "answer.bin", TestMirror::WireAnswer(query, {{"https://m.test"}}, {}));
    struct Case {
        const char* type;
        std::vector<std::string> expected;
    } cases[] = {
        {"application/dns-message", {"https://m.test"}},
        {"application/dns-message; charset=utf-8", {"https://m.test"}},
        {"application/octet-stream", {}},
    };
    for (const auto& c : cases) {
        NginxServer nginx({.Root = dir / "www", .Http2 = true, .DnsAnswerFile = "answer.bin", .DnsAnswerContentType = c.type});
        DohSettings settings;
        settings.Quad9Url = nginx.BaseUrl();
        settings.ExtraCaFile = TestMirror::CaFile();
        EXPECT_EQ(Quad9DnsProvider(settings).GetTxtRecordsAsync("mirrors.test"), c.expected) << c.type;
    }
}

}  // namespace
}  // namespace launcher::tests::network
