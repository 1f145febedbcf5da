/*
 * Serves files over TLS on one or more hosts, misbehaves where a test asks for it, and answers
 * DNS-over-HTTPS queries. Every host has its own httplib server and listening thread, but all
 * share one Impl, whose files, faults, TXT records and request log the test changes or reads under
 * a mutex while handlers run. Handle logs a request, passes DNS paths to HandleDoh, and otherwise
 * checks the access key, takes a fault, finds the file and streams it. Stop wakes waiting handlers
 * before it stops the servers and joins their threads.
 */
#include "mirror/TestMirror.h"

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "mirror/TestCertificates.h"

namespace launcher::tests::mirror {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Brings a test's paths and request paths to one form for the map keys: "/a/b" and "a/b" both give
// "a/b", and "/" gives an empty string.
std::string Normalize(const std::string& path) {
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return path.substr(start);
}

// Reads only the first offset: "bytes=100-199" gives 100, and the answer then runs to the end of
// the file. A suffix range such as "bytes=-500", or a start that is no number, gives nothing, and
// the whole file is served.
std::optional<int64_t> RangeStart(const std::string& header) {
    if (header.rfind("bytes=", 0) != 0) return std::nullopt;
    const std::string value = header.substr(6);
    const size_t dash = value.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    try {
        return std::stoll(value.substr(0, dash));
    } catch (...) {
        return std::nullopt;
    }
}

// Takes both the URL and the plain alphabet and skips other characters, "=" padding included. Each
// character shifts six bits in, and a byte leaves whenever eight are there: "AAE" holds 18 bits,
// which give the bytes 0 and 1, and the last two bits are dropped.
std::string Base64UrlDecode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-' || c == '+') return 62;
        if (c == '_' || c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0) continue;
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is. The cast to unsigned
// char matters for that: as negative chars they would count as below 0x20.
std::string JsonEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// High byte first, the order DNS messages use; bits above the lower 16 are lost.
void PutU16(std::string& out, int v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// The name of a wire question starting at offset 12, with its end offset.
std::string QuestionName(const std::string& query, size_t& end) {
    std::string name;
    // The DNS header takes the first 12 bytes. The name follows as labels, each a length byte and
    // that many characters, up to a zero byte.
    size_t p = 12;
    while (p < query.size()) {
        const auto n = static_cast<unsigned char>(query[p]);
        if (n == 0) {
            ++p;
            break;
        }
        // A label that would run past the end of the query stops the walk, and the name read so
        // far is returned.
        if (p + 1 + n > query.size()) break;
        if (!name.empty()) name.push_back('.');
        name.append(query, p + 1, n);
        p += 1 + n;
    }
    // Two bytes of type and two of class follow the name. The limit keeps end inside a query that
    // was cut short.
    end = std::min(p + 4, query.size());
    return name;
}

// A file to serve: in memory or on disk.
struct Source {
    // Set for files added in memory, while fd serves those on disk. Sharing the bytes lets a
    // running download finish with the old content after AddFile or RemoveFile has changed the
    // map.
    std::shared_ptr<const std::string> memory;
    int fd = -1;
    int64_t size = 0;

    ~Source() {
        if (fd >= 0) ::close(fd);
    }
    // Delivers all n bytes or fails. The memory branch checks no bounds, so callers must keep
    // offset + n within size. On disk, pread may return less than asked, hence the loop; reaching
    // the end early (a file that has shrunk) counts as failure.
    bool Read(int64_t offset, char* out, size_t n) const {
        if (memory) {
            std::memcpy(out, memory->data() + offset, n);
            return true;
        }
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd, out + done, n - done, offset + static_cast<int64_t>(done));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
};

}  // namespace

// lock guards the content, the faults and the request log; stopLock guards only stopping. A
// handler that sleeps in Wait therefore does not block other requests or the test's own calls.
struct TestMirror::Impl {
    Options options;
    std::vector<std::unique_ptr<httplib::SSLServer>> servers;
    std::vector<std::thread> threads;
    std::vector<int> ports;

    mutable std::mutex lock;
    std::map<std::string, std::shared_ptr<const std::string>> files;
    std::map<std::string, MirrorFault> faults;
    // Domain, then its records, then the character strings that make up each record.
    std::map<std::string, std::vector<std::vector<std::string>>> txt;
    DohFault dohFault;
    int dohRedirectsDone = 0;
    std::vector<RequestRecord> requests;

    std::mutex stopLock;
    std::condition_variable stopCv;
    bool stopping = false;

    // Waits up to d (at most MaxWait); false when the server is stopping.
    bool Wait(std::chrono::milliseconds d) {
        // wait_for returns the predicate's last value: true as soon as stopping is set, which
        // becomes false here, and false after the full time. Callers that get false give up their
        // answer.
        std::unique_lock l(stopLock);
        return !stopCv.wait_for(l, std::min(d, MaxWait), [&] { return stopping; });
    }
    bool Stopping() {
        std::lock_guard l(stopLock);
        return stopping;
    }

    // A fault set for the path itself goes before "*". Times counts down with each request, so 2
    // gives the fault twice; a negative value never runs out. A used-up entry stays in the map and
    // still hides "*" for its path.
    std::optional<MirrorFault> TakeFault(const std::string& path) {
        std::lock_guard l(lock);
        auto it = faults.find(path);
        if (it == faults.end()) it = faults.find("*");
        if (it == faults.end() || it->second.Times == 0) return std::nullopt;
        if (it->second.Times > 0) --it->second.Times;
        return it->second;
    }

    // Files added in memory hide files of the same path under Root. Null means not found.
    std::shared_ptr<Source> Find(const std::string& path) {
        auto source = std::make_shared<Source>();
        {
            std::lock_guard l(lock);
            if (auto it = files.find(path); it != files.end()) {
                source->memory = it->second;
                source->size = static_cast<int64_t>(it->second->size());
                return source;
            }
        }
        if (options.Root.empty() || path.empty()) return nullptr;
        const fs::path relative(path);
        // Joining a ".." or an absolute part to Root could lead out of the folder, so such paths
        // count as not found.
        for (const auto& part : relative)
            if (part == ".." || part.is_absolute()) return nullptr;
        const fs::path full = options.Root / relative;
        std::error_code ec;
        if (!fs::is_regular_file(full, ec)) return nullptr;
        source->fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
        if (source->fd < 0) return nullptr;
        source->size = static_cast<int64_t>(fs::file_size(full, ec));
        return source;
    }

    // The fault is copied under the lock and then used without it, because the delay may be long.
    // Redirects come first and are sent without delay: with Redirects at 2, the first two queries
    // are redirected and the third gets the delay, the status or the answer.
    void HandleDoh(int host, const httplib::Request& req, httplib::Response& res) {
        DohFault fault;
        bool redirect = false;
        {
            std::lock_guard l(lock);
            fault = dohFault;
            redirect = dohRedirectsDone < fault.Redirects;
            if (redirect) ++dohRedirectsDone;
        }
        if (redirect) {
            // Host 0 sends clients to host 1 when there is one. In every other case the target is
            // host 0, so a mirror with a single host redirects to itself.
            const size_t other = servers.size() > 1 && host == 0 ? 1 : 0;
            const std::string base = !fault.RedirectTo.empty()
                                         ? fault.RedirectTo
                                         : "https://" + options.Hosts[other] + ":" + std::to_string(ports[other]);
            res.status = 302;
            res.set_header("Location", base + req.target);
            return;
        }
        if (fault.Delay > 0ms && !Wait(fault.Delay)) return;
        if (fault.Status != 0) {
            res.status = fault.Status;
            res.set_content("", "text/plain");
            return;
        }
        // A "dns" parameter marks a query in wire format; without it the JSON form with a "name"
        // parameter is assumed. The content type follows this choice even when RawBody replaces
        // the answer, unless ContentType overrides it.
        const bool wire = req.has_param("dns");
        std::string body;
        std::string type = wire ? "application/dns-message" : "application/dns-json";
        if (fault.RawBody) {
            body = *fault.RawBody;
        } else if (wire) {
            const std::string query = Base64UrlDecode(req.get_param_value("dns"));
            size_t end = 0;
            const std::string name = QuestionName(query, end);
            std::vector<std::vector<std::string>> records;
            {
                std::lock_guard l(lock);
                // A domain without an entry leaves records empty, which gives a status 200 answer
                // without TXT records, not an error.
                if (auto it = txt.find(name); it != txt.end()) records = it->second;
            }
            body = WireAnswer(query, records, fault);
        } else {
            const std::string name = req.get_param_value("name");
            std::vector<std::vector<std::string>> records;
            {
                std::lock_guard l(lock);
                if (auto it = txt.find(name); it != txt.end()) records = it->second;
            }
            body = JsonAnswer(name, records, fault);
        }
        if (fault.ContentType) type = *fault.ContentType;
        res.status = 200;
        res.set_content(body, type.c_str());
    }

    // The request is logged before any check, so refused and failing requests show up in Requests
    // too. The two DNS paths branch off before the access key and the file faults, so neither
    // applies to them.
    void Handle(int host, const httplib::Request& constReq, httplib::Response& res) {
        // The server's own Range handling is off: every answer's range is this mirror's choice.
        auto& req = const_cast<httplib::Request&>(constReq);
        req.ranges.clear();
        RequestRecord record;
        record.Host = host;
        record.Path = req.path;
        const size_t q = req.target.find('?');
        record.Query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        record.Range = req.get_header_value("Range");
        record.HasAccessKey = req.has_header("AccessKey");
        record.AccessKeyMatches = record.HasAccessKey && req.get_header_value("AccessKey") == options.AccessKey;
        record.Accept = req.get_header_value("Accept");
        record.ClientPort = req.remote_port;
        {
            std::lock_guard l(lock);
            requests.push_back(record);
        }
        if (req.path == "/resolve" || req.path == "/dns-query") {
            HandleDoh(host, req, res);
            return;
        }
        // An empty AccessKey in the options lets everyone in. Otherwise a request without the
        // header gets 401 and one with another key 403. Both return before TakeFault and so use up
        // no fault.
        if (!options.AccessKey.empty() && !record.AccessKeyMatches) {
            res.status = record.HasAccessKey ? 403 : 401;
            res.set_content(record.HasAccessKey ? "forbidden" : "unauthorized", "text/plain");
            return;
        }
        const std::string path = Normalize(req.path);
        const MirrorFault fault = TakeFault(path).value_or(MirrorFault{});
        if (fault.DelayHeaders > 0ms && !Wait(fault.DelayHeaders)) {
            res.status = 503;
            return;
        }
        // With a single host there is nowhere to redirect to; the fault is passed over and the
        // remaining ones still apply.
        if (fault.RedirectToOtherHost && servers.size() > 1) {
            const int other = host == 0 ? 1 : 0;
            res.status = 302;
            res.set_header("Location", "https://" + options.Hosts[static_cast<size_t>(other)] + ":" +
                                           std::to_string(ports[static_cast<size_t>(other)]) + req.target);
            res.set_content("moved", "text/plain");
            return;
        }
        std::shared_ptr<Source> source = Find(path);
        // A forced status wins whether or not the file exists. The source serves only to report
        // the real size with a 416.
        if (fault.Status != 0) {
            res.status = fault.Status;
            if (fault.Status == 416 && source) res.set_header("Content-Range", "bytes */" + std::to_string(source->size));
            auto body = std::make_shared<const std::string>("error " + std::to_string(fault.Status) +
                                                            " body that must not reach a file");
            if (!fault.StallAfter) {
                res.set_content(*body, "text/plain");
                return;
            }
            // The clamp keeps the stall offset inside this short body, whatever StallAfter says.
            const auto stallAt = static_cast<size_t>(std::clamp<int64_t>(*fault.StallAfter, 0, static_cast<int64_t>(body->size())));
            // Copies of the provider must see the same flag, hence the shared pointer; the answer
            // stalls once, not on every call. The first part goes up to stallAt, the next call
            // waits and then sends the rest.
            auto stalled = std::make_shared<bool>(false);
            res.set_content_provider(body->size(), "text/plain",
                                     [this, body, stallAt, fault, stalled](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= stallAt && !*stalled) {
                                             *stalled = true;
                                             if (!Wait(fault.StallFor)) return false;
                                         }
                                         const size_t end = *stalled ? body->size() : stallAt;
                                         return sink.write(body->data() + offset, end - offset);
                                     });
            return;
        }
        if (!source) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        int64_t start = 0;
        std::optional<int64_t> asked = fault.IgnoreRange ? std::nullopt : RangeStart(record.Range);
        if (asked) {
            // An offset equal to the size is already past the last byte: with 100 bytes, 99 is
            // served and 100 gets 416. An empty file therefore refuses every range.
            if (*asked >= source->size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(source->size));
                res.set_content("range not satisfiable", "text/plain");
                return;
            }
            // The shift makes the answer begin elsewhere than asked, and Content-Range states the
            // actual start: 100 asked with a shift of -10 sends from 90. The clamp keeps the start
            // within the file.
            start = std::clamp<int64_t>(*asked + fault.RangeStartShift, 0, source->size);
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(source->size - 1) +
                                                "/" + (fault.OmitCompleteLength ? std::string("*") : std::to_string(source->size)));
        } else {
            res.status = 200;
        }
        const int64_t length = source->size - start;
        // Nothing to stream. Without a Content-Length the provider below still has to run, to end
        // the chunked body.
        if (length == 0 && !fault.OmitContentLength) {
            res.set_content("", "application/octet-stream");
            return;
        }
        auto stalled = std::make_shared<bool>(false);
        // httplib calls this again and again; offset counts body bytes already sent, so the place
        // in the file is start + sent. Returning false breaks the answer off. The captured source
        // keeps its descriptor open for as long as the provider lives.
        auto provide = [this, source, start, length, fault, stalled](size_t offset, httplib::DataSink& sink) -> bool {
            const auto sent = static_cast<int64_t>(offset);
            if (fault.StallAfter && !*stalled && sent >= *fault.StallAfter) {
                *stalled = true;
                if (!Wait(fault.StallFor)) return false;
            }
            // Tested after the stall, so that with both faults at one offset the answer first
            // stalls and is then cut.
            if (fault.CutAfter && sent >= *fault.CutAfter) return false;
            if (sent >= length) {
                if (fault.OmitContentLength) sink.done();
                return true;
            }
            // Chunks hold at most 64 KiB and are shortened to end exactly at a stall or cut
            // offset. With CutAfter at 100000 the chunks are 65536 and 34464 bytes, and the next
            // call returns false.
            int64_t n = std::min<int64_t>(length - sent, 64 * 1024);
            if (fault.StallAfter && !*stalled) n = std::min(n, std::max<int64_t>(*fault.StallAfter - sent, 1));
            if (fault.CutAfter) n = std::min(n, *fault.CutAfter - sent);
            if (fault.DripBytesPerSecond > 0) {
                // Sends about a twentieth of a second's worth at a time: 1000 bytes per second
                // become 50 bytes every 50 ms. Below 20 the division gives 0, so the minimum of
                // one byte applies: at 10 per second, one byte every 100 ms.
                n = std::min<int64_t>(n, std::max<int64_t>(fault.DripBytesPerSecond / 20, 1));
                if (!Wait(std::chrono::milliseconds(n * 1000 / fault.DripBytesPerSecond))) return false;
            }
            std::string chunk(static_cast<size_t>(n), '\0');
            if (!source->Read(start + sent, chunk.data(), chunk.size())) return false;
            // The surplus travels with the last chunk, so the body grows longer than length, the
            // value announced as Content-Length when there is one.
            if (sent + n == length && fault.ExtraBytes > 0) chunk.append(static_cast<size_t>(fault.ExtraBytes), 'X');
            if (!sink.write(chunk.data(), chunk.size())) return false;
            if (fault.OmitContentLength && sent + n >= length) sink.done();
            return true;
        };
        if (fault.OmitContentLength) {
            res.set_chunked_content_provider("application/octet-stream", provide);
        } else {
            res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
        }
    }
};

TestMirror::TestMirror() : TestMirror(Options{}) {}

// Starts one server per entry of Hosts; the entry's index is the host number used in request
// records, ports and URLs. A host that cannot be bound raises std::runtime_error.
TestMirror::TestMirror(Options options) : _impl(std::make_unique<Impl>()) {
    _impl->options = std::move(options);
    const auto& certs = TestCertificates::Shared();
    for (size_t i = 0; i < _impl->options.Hosts.size(); ++i) {
        auto server = std::make_unique<httplib::SSLServer>(certs.CertFile().c_str(), certs.KeyFile().c_str());
        if (!server->is_valid()) throw std::runtime_error("test mirror: TLS set-up failed");
        // A handler that stalls or drips keeps its thread for the whole answer, so several are
        // needed for other requests to go on meanwhile.
        server->new_task_queue = [] { return new httplib::ThreadPool(16); };
        server->set_keep_alive_timeout(2);
        server->set_read_timeout(5, 0);
        server->set_write_timeout(30, 0);
        const int host = static_cast<int>(i);
        // The handlers' plain pointer stays valid because the destructor calls Stop, which joins
        // the server threads before _impl is destroyed.
        Impl* impl = _impl.get();
        server->Get(".*", [impl, host](const httplib::Request& req, httplib::Response& res) { impl->Handle(host, req, res); });
        int port = _impl->options.Port;
        if (port == 0) {
            port = server->bind_to_any_port(_impl->options.Hosts[i]);
            if (port <= 0) throw std::runtime_error("test mirror: cannot listen on " + _impl->options.Hosts[i]);
        } else if (!server->bind_to_port(_impl->options.Hosts[i], port)) {
            throw std::runtime_error("test mirror: cannot listen on " + _impl->options.Hosts[i] + ":" + std::to_string(port));
        }
        _impl->ports.push_back(port);
        httplib::SSLServer* raw = server.get();
        _impl->servers.push_back(std::move(server));
        // The port is bound before the thread starts, so its number is known here and a failure to
        // bind reaches the constructor's caller.
        _impl->threads.emplace_back([raw] { raw->listen_after_bind(); });
        // Waits up to five seconds (500 times 10 ms) for the server to run, so that a test can
        // connect right away.
        for (int wait = 0; wait < 500 && !raw->is_running(); ++wait) std::this_thread::sleep_for(10ms);
    }
}

TestMirror::~TestMirror() { Stop(); }

// The flag must be set and the waiters woken first, or the joins would last until the handlers'
// delays and stalls had run out. A second call, as by the destructor after a test's own, finds no
// thread left to join.
void TestMirror::Stop() {
    {
        std::lock_guard l(_impl->stopLock);
        _impl->stopping = true;
    }
    _impl->stopCv.notify_all();
    for (auto& server : _impl->servers) server->stop();
    for (auto& thread : _impl->threads)
        if (thread.joinable()) thread.join();
}

// An unknown host number raises std::out_of_range, here and in Port.
std::string TestMirror::BaseUrl(int host) const {
    return "https://" + _impl->options.Hosts.at(static_cast<size_t>(host)) + ":" + std::to_string(Port(host));
}
int TestMirror::Port(int host) const { return _impl->ports.at(static_cast<size_t>(host)); }
size_t TestMirror::HostCount() const { return _impl->ports.size(); }
fs::path TestMirror::CaFile() { return TestCertificates::Shared().CaFile(); }

void TestMirror::AddFile(const std::string& path, std::string content) {
    std::lock_guard l(_impl->lock);
    _impl->files[Normalize(path)] = std::make_shared<const std::string>(std::move(content));
}
void TestMirror::RemoveFile(const std::string& path) {
    std::lock_guard l(_impl->lock);
    _impl->files.erase(Normalize(path));
}
// Replaces the path's earlier fault along with what was left of its Times. "*" is stored as it
// stands and applies to paths without an entry.
void TestMirror::SetFault(const std::string& path, const MirrorFault& fault) {
    std::lock_guard l(_impl->lock);
    _impl->faults[path == "*" ? path : Normalize(path)] = fault;
}
void TestMirror::ClearFaults() {
    std::lock_guard l(_impl->lock);
    _impl->faults.clear();
}
// Lookups compare the domain exactly, so letter case counts; for wire queries it must have no
// trailing dot, since QuestionName yields none.
void TestMirror::SetTxtRecords(const std::string& domain, std::vector<std::vector<std::string>> records) {
    std::lock_guard l(_impl->lock);
    _impl->txt[domain] = std::move(records);
}
void TestMirror::SetDohFault(const DohFault& fault) {
    std::lock_guard l(_impl->lock);
    _impl->dohFault = fault;
    // Starts the count afresh, so that the new fault gets its full number of redirects.
    _impl->dohRedirectsDone = 0;
}
std::vector<RequestRecord> TestMirror::Requests() const {
    std::lock_guard l(_impl->lock);
    return _impl->requests;
}
std::vector<RequestRecord> TestMirror::RequestsFor(const std::string& path) const {
    const std::string wanted = "/" + Normalize(path);
    std::vector<RequestRecord> out;
    // Requests takes the lock and returns a copy. The lock must not be held here, as std::mutex
    // cannot be taken twice by one thread.
    for (auto& r : Requests())
        if (r.Path == wanted) out.push_back(r);
    return out;
}
void TestMirror::ClearRequests() {
    std::lock_guard l(_impl->lock);
    _impl->requests.clear();
}

// Builds the message from a header of six 16-bit fields, the question copied from the query, and
// the records. A query too short to hold a header gets an empty body.
std::string TestMirror::WireAnswer(const std::string& query, const std::vector<std::vector<std::string>>& records,
                                   const DohFault& fault) {
    std::string out;
    if (query.size() < 12) return out;
    int id = (static_cast<unsigned char>(query[0]) << 8) | static_cast<unsigned char>(query[1]);
    // Flipping fixed bits makes the id differ from the query's in every case: 0 becomes 0x5A5A.
    if (fault.WrongId) id ^= 0x5A5A;
    size_t end = 0;
    QuestionName(query, end);
    PutU16(out, id);
    // Marks a response without error, with recursion desired and available. The counts follow: one
    // question, the answers (the CNAME included), no authority and no additional records.
    PutU16(out, 0x8180);
    PutU16(out, 1);
    PutU16(out, static_cast<int>(records.size() + (fault.CnameFirst ? 1 : 0)));
    PutU16(out, 0);
    PutU16(out, 0);
    out.append(query, 12, end - 12);
    auto header = [&](int type, size_t length) {
        // A compression pointer to offset 12, where the question's name starts, so the name is not
        // repeated. Then come the type, class 1 (Internet), the 32-bit TTL in two halves (60
        // seconds) and the data length.
        PutU16(out, 0xC00C);
        PutU16(out, type);
        PutU16(out, 1);
        PutU16(out, 0);
        PutU16(out, 60);
        PutU16(out, static_cast<int>(length));
    };
    if (fault.CnameFirst) {
        // The literals are split because a hex escape would take the "a" of "alias" as a further
        // digit. The name takes 15 bytes: 1 + 5, 1 + 7 and the closing zero.
        const std::string alias = std::string("\x05") + "alias" + "\x07" + "example" + std::string(1, '\0');
        header(5, alias.size());
        out += alias;
    }
    for (const auto& record : records) {
        std::string rdata;
        for (const auto& text : record) {
            // TXT data consists of strings of at most 255 bytes, each behind its length byte: 600
            // characters become pieces of 255, 255 and 90. The second condition lets an empty text
            // in once, to write its single zero byte.
            for (size_t p = 0; p < text.size() || (p == 0 && text.empty()); p += 255) {
                const std::string piece = text.substr(p, 255);
                rdata.push_back(static_cast<char>(piece.size()));
                rdata += piece;
                if (text.empty()) break;
            }
        }
        header(16, rdata.size());
        out += rdata;
    }
    // The header and lengths stay as written, so the message ends before the data they announce.
    if (fault.Truncate && out.size() > 3) out.resize(out.size() - 3);
    return out;
}

std::string TestMirror::JsonAnswer(const std::string& domain, const std::vector<std::vector<std::string>>& records,
                                   const DohFault& fault) {
    std::string out = "{\"Status\":0,\"TC\":false,\"Question\":[{\"name\":\"" + JsonEscape(domain) +
                      ".\",\"type\":16}],\"Answer\":[";
    bool first = true;
    // The fault sends the TXT records' type as a JSON string where a number belongs; the question
    // and the CNAME keep the number.
    const std::string type = fault.WrongMemberType ? "\"16\"" : "16";
    if (fault.CnameFirst) {
        out += "{\"name\":\"" + JsonEscape(domain) + ".\",\"type\":5,\"TTL\":60,\"data\":\"alias.example.\"}";
        first = false;
    }
    for (const auto& record : records) {
        std::string data;
        // Each string stands in its own quotes with a space between, so ab and cd give "ab" "cd".
        // JsonEscape then escapes those quotes for the surrounding JSON string.
        for (const auto& text : record) data += (data.empty() ? "" : " ") + ("\"" + text + "\"");
        if (!first) out += ",";
        first = false;
        out += "{\"name\":\"" + JsonEscape(domain) + ".\",\"type\":" + type + ",\"TTL\":60,\"data\":\"" +
               JsonEscape(data) + "\"}";
    }
    out += "]}";
    return out;
}

}  // namespace launcher::tests::mirror
