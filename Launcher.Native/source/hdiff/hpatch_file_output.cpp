/*
 * Writes new data at given positions of a freshly emptied file, seeking only when a write does not
 * continue the last one, and refuses ranges beyond the size given to create().
 */
#include "hdiff/hpatch_file_output.h"

#include <sys/types.h>

namespace launcher::native::hdiff {

hpatch_file_output::~hpatch_file_output() { close(); }

bool hpatch_file_output::create(const char* path, uint64_t size) {
    close();
    _file = open_file(path, "wb");
    if (_file == nullptr) return false;
    _size = size;
    _pos = 0;
    return true;
}

bool hpatch_file_output::close() {
    // With no file open this is true, so create() and the destructor can call it freely.
    return _file == nullptr || close_output(_file);
}

int64_t hpatch_file_output::write(uint64_t pos, const uint8_t* data, size_t n) {
    if (_file == nullptr || pos > _size || n > _size - pos) return -1;
    if (n == 0) return 0;
    if (pos != _pos) {
        if (::fseeko(_file.get(), static_cast<off_t>(pos), SEEK_SET) != 0) {
            _pos = UINT64_MAX;
            return -1;
        }
        _pos = pos;
    }
    const size_t put = std::fwrite(data, 1, n, _file.get());
    _pos += put;
    if (put != n) {
        _pos = UINT64_MAX;
        return -1;
    }
    return static_cast<int64_t>(n);
}

}  // namespace launcher::native::hdiff
