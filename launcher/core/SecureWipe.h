#pragma once
// Clearing memory that held a secret (a key, a password). A plain memset before release may
// be optimised away; these stores stay.
#include <cstddef>

namespace launcher::core {

void SecureWipe(void* data, std::size_t size) noexcept;

// Any contiguous buffer with data() and size(): vectors, strings, arrays.
template <class Buffer>
void SecureWipe(Buffer& buffer) noexcept {
    if (!buffer.empty()) SecureWipe(buffer.data(), buffer.size() * sizeof(*buffer.data()));
}

// Wipes the buffer when the scope ends, however it ends.
template <class Buffer>
class ScopedWipe {
public:
    explicit ScopedWipe(Buffer& buffer) noexcept : _buffer(buffer) {}
    ~ScopedWipe() { SecureWipe(_buffer); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    Buffer& _buffer;
};

}  // namespace launcher::core
