#pragma once
// A real web server for interoperability tests: nginx started as the current user (root or
// not) on a free loopback port with a generated configuration in a temporary folder, serving
// a folder over TLS with the certificate of TestCertificates::Shared(). Stopped (and its
// folder removed) by the destructor; only the process this object started is signalled.
#include <filesystem>
#include <optional>
#include <string>

namespace launcher::tests::mirror {

class NginxServer {
public:
    struct Options {
        std::filesystem::path Root{};  // the folder served at "/"
        bool Http2 = false;
        // When set: "/dns-query" answers this file of Root as "application/dns-message",
        // whatever the query (a fixed DNS-over-HTTPS answer), with DnsAnswerContentType.
        std::string DnsAnswerFile{};
        std::string DnsAnswerContentType = "application/dns-message";
    };

    // The nginx program, when installed.
    static std::optional<std::filesystem::path> FindExecutable();

    // Raises std::runtime_error (with nginx's own words) when it does not start.
    explicit NginxServer(Options options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const noexcept { return _port; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(_port); }

private:
    bool Start(const std::filesystem::path& program, const Options& options, std::string& failure);
    void StopProcess();

    std::filesystem::path _folder{};
    int _pid = -1;
    int _port = 0;
};

}  // namespace launcher::tests::mirror
