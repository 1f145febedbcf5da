// Random-access byte source the patcher and the part decoders read through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher::native::hdiff {

class stream_input {
public:
    virtual ~stream_input() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly n bytes at pos: n on success, -1 when pos + n passes the end or the read
    // comes up short.
    virtual int64_t read(uint64_t pos, uint8_t* data, size_t n) = 0;
};

}  // namespace launcher::native::hdiff
