/*
 * Runs a real nginx as a child process on a loopback port. The constructor makes a temporary
 * folder, then Start picks a port, writes nginx.conf, spawns the program and polls until the port
 * accepts a connection or the child exits. _pid is positive only while a child has not been
 * reaped, and StopProcess relies on that before it signals. The destructor ends the process first
 * and removes its folder afterwards.
 */
#include "mirror/NginxServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mirror/TestCertificates.h"

extern char** environ;

namespace launcher::tests::mirror {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

// Binds to port 0, so that the kernel picks an unused port, and reads the choice back with
// getsockname. The port is free again once the socket closes, so another process can take it
// before nginx does; the constructor's five attempts each pick anew. Returns 0 on failure.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A bare TCP connect without a TLS handshake: it shows that something listens on the port, no
// more.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<fs::path> NginxServer::FindExecutable() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (::access(candidate, X_OK) == 0) return fs::path(candidate);
    return std::nullopt;
}

NginxServer::NginxServer(Options options) {
    const auto program = FindExecutable();
    if (!program) throw std::runtime_error("nginx is not installed");
    std::string pattern = (fs::temp_directory_path() / "launcher-nginx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("nginx: no temporary folder");
    _folder = pattern;
    std::string failure;
    for (int attempt = 0; attempt < 5; ++attempt)
        if (Start(*program, options, failure)) return;
    // A constructor that throws gets no destructor call, so the folder goes here. The error_code
    // form keeps a failed removal from replacing the exception below.
    std::error_code ec;
    fs::remove_all(_folder, ec);
    throw std::runtime_error("nginx did not start: " + failure);
}

// When this returns false no child is left (never spawned, reaped in the loop, or ended by
// StopProcess), so the constructor may call it again with the same folder.
bool NginxServer::Start(const fs::path& program, const Options& options, std::string& failure) {
    _port = FreePort();
    const auto& certs = TestCertificates::Shared();
    const fs::path conf = _folder / "nginx.conf";
    const fs::path log = _folder / "error.log";
    {
        // The enclosing block closes the stream, and so flushes the file, before nginx reads it.
        std::ofstream out(conf, std::ios::trunc);
        const std::string dir = _folder.string();
        // Without daemon and master process, the spawned process is the one that serves, so _pid
        // is the right target for waitpid and SIGTERM.
        out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "pid " << dir << "/nginx.pid;\nerror_log " << log.string() << " warn;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n"
            << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
            << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
            << "  scgi_temp_path " << dir << "/scgi;\n"
            << "  default_type application/octet-stream;\n"
            << "  server {\n    listen 127.0.0.1:" << _port << " ssl" << (options.Http2 ? " http2" : "") << ";\n"
            << "    ssl_certificate " << certs.CertFile().string() << ";\n"
            << "    ssl_certificate_key " << certs.KeyFile().string() << ";\n"
            << "    root " << fs::absolute(options.Root).string() << ";\n"
            << "    location / { }\n";
        // The empty types block clears the mapping by file extension, so that default_type decides
        // the content type.
        if (!options.DnsAnswerFile.empty())
            out << "    location = /dns-query { types { } default_type \"" << options.DnsAnswerContentType
                << "\"; try_files /" << options.DnsAnswerFile << " =404; }\n";
        out << "  }\n}\n";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (_folder / "output.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{program.string(), "-p", _folder.string() + "/", "-e", log.string(), "-c", conf.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        failure = "spawn failed";
        return false;
    }
    _pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Reaping an early exit (a port already taken, say) resets _pid, so that StopProcess
        // cannot signal a number the system has since given to another process.
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            failure = ReadAll(output) + ReadAll(log);
            return false;
        }
        if (Accepts(_port)) return true;
        std::this_thread::sleep_for(20ms);
    }
    StopProcess();
    failure = "no answer on port " + std::to_string(_port);
    return false;
}

void NginxServer::StopProcess() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // With WNOHANG, 0 means the child still runs; its pid or an error ends the loop. After five
    // seconds SIGKILL follows, and a blocking wait reaps the child.
    while (::waitpid(_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    _pid = -1;
}

NginxServer::~NginxServer() {
    StopProcess();
    std::error_code ec;
    fs::remove_all(_folder, ec);
}

}  // namespace launcher::tests::mirror
