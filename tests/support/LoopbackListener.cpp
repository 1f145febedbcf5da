/*
 * Holds an IPv4 TCP port in one of three states a client can meet: connections refused, accepted,
 * or left unanswered. No code here calls accept; in Accepting mode the kernel completes
 * connections into the listen queue.
 */
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace launcher::tests {

namespace {

sockaddr_in Address(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + address);
    return a;
}

}  // namespace

LoopbackListener::LoopbackListener(Mode mode, const std::string& address) : _address(address) {
    _socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_socket < 0) throw std::runtime_error("socket failed");
    // Port 0 lets the kernel pick a free port, so parallel tests do not collide; getsockname then
    // tells which one it was.
    sockaddr_in a = Address(address, 0);
    if (bind(_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
    socklen_t length = sizeof a;
    getsockname(_socket, reinterpret_cast<sockaddr*>(&a), &length);
    _port = ntohs(a.sin_port);
    // Bound but not listening: the port stays reserved, and connection attempts to it are refused.
    if (mode == Mode::Refusing) return;
    if (listen(_socket, mode == Mode::Accepting ? 128 : 0) != 0) throw std::runtime_error("listen failed");
    if (mode == Mode::Silent) {
        // A queue of length 0 holds one connection; with it taken, further attempts are dropped.
        _filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The filler needs the real port, which is known only after getsockname. It stays open
        // until the destructor, so the queue remains full.
        sockaddr_in target = Address(address, _port);
        if (connect(_filler, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            throw std::runtime_error("filler connect failed");
        }
    }
}

LoopbackListener::~LoopbackListener() {
    if (_filler >= 0) close(_filler);
    if (_socket >= 0) close(_socket);
}

}  // namespace launcher::tests
