// Byte sink of a known size that the patcher writes the new data into.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher::native::hdiff {

class stream_output {
public:
    virtual ~stream_output() = default;
    virtual uint64_t size() const = 0;
    // Writes exactly n bytes at pos inside [0, size): n or -1.
    virtual int64_t write(uint64_t pos, const uint8_t* data, size_t n) = 0;
};

}  // namespace launcher::native::hdiff
