#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1, 127.0.0.2 and
// localhost, made with fresh keys the first time a process asks for them and written as PEM
// files into a folder of that process (removed at exit). No key is ever committed.
#include <filesystem>
#include <string>

namespace launcher::tests::mirror {

class TestCertificates {
public:
    // The process's certificates; made on first use (thread-safe).
    static const TestCertificates& Shared();

    const std::filesystem::path& Folder() const noexcept { return _folder; }
    // The CA certificate: what the launcher's ExtraCaFile names.
    const std::filesystem::path& CaFile() const noexcept { return _caFile; }
    // The server certificate and its private key.
    const std::filesystem::path& CertFile() const noexcept { return _certFile; }
    const std::filesystem::path& KeyFile() const noexcept { return _keyFile; }

    // Makes a new CA and server certificate into folder (created when missing).
    explicit TestCertificates(std::filesystem::path folder);

private:
    std::filesystem::path _folder;
    std::filesystem::path _caFile;
    std::filesystem::path _certFile;
    std::filesystem::path _keyFile;
};

}  // namespace launcher::tests::mirror
