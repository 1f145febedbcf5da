// A file created for writing the new data, with the size the diff header names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "hdiff/stream_output.h"
#include "native_file.h"

namespace launcher::native::hdiff {

class hpatch_file_output final : public stream_output {
public:
    hpatch_file_output() = default;
    ~hpatch_file_output() override;
    hpatch_file_output(const hpatch_file_output&) = delete;
    hpatch_file_output& operator=(const hpatch_file_output&) = delete;

    bool create(const char* path, uint64_t size);
    // Flushes and closes; false when any byte did not reach the file system.
    bool close();

    uint64_t size() const override { return _size; }
    // Writes exactly n bytes at pos inside [0, size): n or -1.
    int64_t write(uint64_t pos, const uint8_t* data, size_t n) override;

private:
    file_ptr _file;
    uint64_t _size = 0;
    uint64_t _pos = 0;
};

}  // namespace launcher::native::hdiff
