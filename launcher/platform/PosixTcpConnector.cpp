/*
 * Tests whether a TCP port accepts connections: ConnectAndClose returns normally once connected
 * and throws otherwise, sending no data. It parses the numeric address, starts a non-blocking
 * connect, then polls the socket together with an eventfd that the cancellation callback writes
 * to. Descriptor closes both descriptors on every way out, including the successful one.
 */
#include "launcher/platform/PosixTcpConnector.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "launcher/core/Errors.h"

namespace launcher::platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return _fd; }

private:
    int _fd;
};

// The error number comes in as an argument because building the message could overwrite errno.
[[noreturn]] void Fail(const std::string& what, const std::string& address, std::uint16_t port, int error) {
    throw core::IoError(what + " " + address + ":" + std::to_string(port) + ": " + std::strerror(error), error);
}

}  // namespace

void PosixTcpConnector::ConnectAndClose(const std::string& address, std::uint16_t port,
                                        const core::CancellationToken& token) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // Only numeric text is accepted, IPv4 first and then IPv6; no name lookup takes place, so
    // "localhost" ends in the ArgumentError.
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        throw core::ArgumentError("address", "Not a numeric address: " + address);
    }
    token.ThrowIfCancellationRequested();

    Descriptor cancelled(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (cancelled.Get() < 0) Fail("Cannot prepare a connection to", address, port, errno);
    Descriptor socketFd(socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (socketFd.Get() < 0) Fail("Cannot open a socket for", address, port, errno);

    // Declared after the descriptors: unregistered (waiting for a running callback) before
    // the eventfd is closed.
    core::CancellationRegistration registration(token, [fd = cancelled.Get()] {
        // An eventfd adds the written number to its counter and stays readable while that is not
        // zero. A cancellation that comes before poll is entered is therefore still seen by it.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
    });

    // A connect that completes at once needs no waiting. EINPROGRESS is the normal answer of a
    // non-blocking socket; any other error is final.
    if (connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&storage), length) == 0) return;
    if (errno != EINPROGRESS) Fail("Cannot connect to", address, port, errno);

    for (;;) {
        pollfd fds[2] = {{socketFd.Get(), POLLOUT, 0}, {cancelled.Get(), POLLIN, 0}};
        // The timeout of -1 sets no limit here: the wait ends with the outcome of the connection,
        // a cancellation or a failure of poll.
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot wait for the connection to", address, port, errno);
        }
        // Checked before the socket, so when both are ready the cancellation wins.
        if (fds[1].revents != 0) throw core::OperationCanceled();
        if (fds[0].revents != 0) break;
    }
    // The socket becomes ready on failure as well as on success, so readiness proves nothing yet.
    // SO_ERROR holds the outcome: 0 when connected, ECONNREFUSED, for example, when the port is
    // closed.
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (getsockopt(socketFd.Get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) error = errno;
    if (error != 0) Fail("Cannot connect to", address, port, error);
}

}  // namespace launcher::platform
