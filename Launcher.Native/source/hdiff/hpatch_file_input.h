// A file opened for reading as a stream_input, with 64-bit size and position.
#pragma once

#include <cstdio>

#include "hdiff/stream_input.h"
#include "native_file.h"

namespace launcher::native::hdiff {

class hpatch_file_input final : public stream_input {
public:
    hpatch_file_input() = default;
    ~hpatch_file_input() override;
    hpatch_file_input(const hpatch_file_input&) = delete;
    hpatch_file_input& operator=(const hpatch_file_input&) = delete;

    // Opens and measures the file; false (and nothing open) when either fails.
    bool open(const char* path);
    void close();

    uint64_t size() const override { return _size; }
    int64_t read(uint64_t pos, uint8_t* data, size_t n) override;

private:
    file_ptr _file;
    uint64_t _size = 0;
    uint64_t _pos = 0;
};

}  // namespace launcher::native::hdiff
