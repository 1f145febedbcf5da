/*
 * Serves positioned reads from a stdio file, remembering where the last one ended so that
 * consecutive reads need no seek, and gives exactly n bytes or -1.
 */
#include "hdiff/hpatch_file_input.h"

#include <sys/types.h>

namespace launcher::native::hdiff {

hpatch_file_input::~hpatch_file_input() { close(); }

bool hpatch_file_input::open(const char* path) {
    close();
    _file = open_file(path, "rb");
    if (_file == nullptr) return false;
    const long long length = native_file_length(_file.get());
    if (length < 0) {
        close();
        return false;
    }
    _size = static_cast<uint64_t>(length);
    _pos = 0;
    return true;
}

void hpatch_file_input::close() {
    _file.reset();
    _size = 0;
    _pos = 0;
}

int64_t hpatch_file_input::read(uint64_t pos, uint8_t* data, size_t n) {
    // pos is compared with _size first, so the subtraction cannot wrap, and pos + n, which could
    // overflow, is never formed.
    if (_file == nullptr || pos > _size || n > _size - pos) return -1;
    if (n == 0) return 0;
    if (pos != _pos) {
        if (::fseeko(_file.get(), static_cast<off_t>(pos), SEEK_SET) != 0) {
            _pos = UINT64_MAX;  // unknown: the next read seeks again
            return -1;
        }
        _pos = pos;
    }
    const size_t got = std::fread(data, 1, n, _file.get());
    _pos += got;
    if (got != n) {
        _pos = UINT64_MAX;
        return -1;
    }
    return static_cast<int64_t>(n);
}

}  // namespace launcher::native::hdiff
