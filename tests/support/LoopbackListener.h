#pragma once
// A TCP port on a loopback address for connection tests: one that accepts connections, one
// that refuses them, or one whose connections never complete.
#include <cstdint>
#include <string>

namespace launcher::tests {

class LoopbackListener {
public:
    enum class Mode {
        Accepting,  // connections complete (they wait in the queue; nobody reads them)
        Refusing,   // the port is taken but not listening: every attempt is refused
        Silent,     // the queue is full, so new attempts get no answer at all
    };

    explicit LoopbackListener(Mode mode, const std::string& address = "127.0.0.1");
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t Port() const { return _port; }
    // "address:port", as a login server entry.
    std::string Entry() const { return _address + ":" + std::to_string(_port); }

private:
    std::string _address;
    int _socket = -1;
    int _filler = -1;
    std::uint16_t _port = 0;
};

}  // namespace launcher::tests
