#pragma once
// A local HTTPS download mirror and DNS-over-HTTPS responder for tests, demonstrations and
// benchmarks. One instance listens on 127.0.0.1 and 127.0.0.2 (ephemeral ports), with the
// certificate of TestCertificates::Shared(); the launcher trusts it through its ExtraCaFile.
//
//   TestMirror mirror({.AccessKey = key});
//   mirror.AddFile("game/1/patchlist.txt", text);           // or Options.Root: a folder
//   mirror.SetFault("game/1/big.bin", {.CutAfter = 100});    // switchable faults per path
//   ... mirror.BaseUrl(0), mirror.BaseUrl(1), mirror.Requests()
//
// Files: "Range: bytes=N-" gives 206 with "Content-Range: bytes N-(T-1)/T", N >= T gives 416
// with "bytes */T". With an access key set, a request without the "AccessKey" header gets
// 401, one with another key 403. Every request is logged (Requests()).
//
// DNS-over-HTTPS on the same ports: "/resolve?type=TXT&name=D" and "/dns-query?type=16&name=D"
// answer JSON, "/dns-query?dns=<base64url>" the wire format, from SetTxtRecords.
//
// Every wait inside the server (stalls, drips, delays) ends at Stop() or after at most
// MaxWait; the destructor stops the server.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launcher::tests::mirror {

// What one path's answers do wrong. Fields combine; the defaults do nothing.
struct MirrorFault {
    bool IgnoreRange = false;          // 200 with the whole file whatever Range asks
    int64_t RangeStartShift = 0;       // a 206 whose range (and body) starts this many bytes off
    bool OmitCompleteLength = false;   // "Content-Range: bytes a-b/*"
    bool OmitContentLength = false;    // chunked body, no Content-Length
    std::optional<int64_t> CutAfter{};   // close the connection after this many body bytes
    std::optional<int64_t> StallAfter{}; // send nothing after this many body bytes (0: after the headers;
                                         // with Status: of the error body) ...
    std::chrono::milliseconds StallFor{0};  // ... for this long
    int64_t DripBytesPerSecond = 0;    // send the body at about this rate
    std::chrono::milliseconds DelayHeaders{0};  // wait before answering at all
    int Status = 0;                    // answer this status with a short error body
    bool RedirectToOtherHost = false;  // 302 to the same path on the other address
    int64_t ExtraBytes = 0;            // send this many bytes more than Content-Length says
    int Times = -1;                    // how many requests it hits; -1: every one
};

// How the DNS-over-HTTPS answers go wrong.
struct DohFault {
    int Status = 0;                          // answer this status instead
    std::chrono::milliseconds Delay{0};      // wait before answering
    std::optional<std::string> RawBody{};      // answer this body instead (JSON or wire)
    std::optional<std::string> ContentType{};  // instead of the usual one
    bool CnameFirst = false;                 // a CNAME record before the TXT records
    bool WrongId = false;                    // wire: an id other than the query's
    bool Truncate = false;                   // wire: the last record cut short
    bool WrongMemberType = false;            // JSON: "type" as a text
    int Redirects = 0;                       // answer the next this many requests with a 302 ...
    std::string RedirectTo{};                // ... to this base address (empty: the other address)
};

struct RequestRecord {
    int Host = 0;           // 0: 127.0.0.1, 1: 127.0.0.2
    std::string Path{};       // without the query
    std::string Query{};      // after "?", empty when none
    std::string Range{};      // the Range header, empty when none
    bool HasAccessKey = false;
    bool AccessKeyMatches = false;
    std::string Accept{};
    int ClientPort = 0;     // the client's port: requests on one connection share it
};

class TestMirror {
public:
    static constexpr std::chrono::milliseconds MaxWait{30000};

    struct Options {
        std::string AccessKey{};          // empty: no check
        std::filesystem::path Root{};     // a folder served beside the added files; empty: none
        std::vector<std::string> Hosts{"127.0.0.1", "127.0.0.2"};
        int Port = 0;                   // 0: ephemeral (every host the same number when set)
    };

    TestMirror();
    explicit TestMirror(Options options);
    ~TestMirror();
    TestMirror(const TestMirror&) = delete;
    TestMirror& operator=(const TestMirror&) = delete;

    // "https://127.0.0.1:<port>" for host 0, and so on.
    std::string BaseUrl(int host = 0) const;
    int Port(int host = 0) const;
    size_t HostCount() const;
    static std::filesystem::path CaFile();

    // path: "a/b.bin" or "/a/b.bin".
    void AddFile(const std::string& path, std::string content);
    void RemoveFile(const std::string& path);
    // path "*" hits every path without a fault of its own.
    void SetFault(const std::string& path, const MirrorFault& fault);
    void ClearFaults();

    // TXT records of a name: each record a list of character-strings.
    void SetTxtRecords(const std::string& domain, std::vector<std::vector<std::string>> records);
    void SetDohFault(const DohFault& fault);

    std::vector<RequestRecord> Requests() const;
    // The requests for path (with or without the leading "/").
    std::vector<RequestRecord> RequestsFor(const std::string& path) const;
    void ClearRequests();

    void Stop();

    // The wire answer to a query (public for the responder's own tests and tools).
    static std::string WireAnswer(const std::string& query, const std::vector<std::vector<std::string>>& records,
                                  const DohFault& fault);
    static std::string JsonAnswer(const std::string& domain, const std::vector<std::vector<std::string>>& records,
                                  const DohFault& fault);

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace launcher::tests::mirror
