/*
 * Wraps POSIX file calls and bounded text formatting in C-linkage functions that report file
 * failures through their return value. Opening goes through a descriptor first, so that its type
 * and flags can be settled before a stream exists. The text functions leave a buffer of non-zero
 * capacity terminated, and native_format_error only forwards its arguments to
 * native_vformat_error.
 */
#include "native_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" FILE* open_file_utf8(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    // Linux takes the UTF-8 bytes as they are; only the access flags come from the mode.
    const bool plus = std::strchr(mode, '+') != nullptr;
    // O_NONBLOCK only keeps a FIFO from blocking the open; it is cleared again below.
    int flags = O_CLOEXEC | O_NONBLOCK;
    // Only the first letter and a '+' count here: "rb" gives O_RDONLY, "w+b" gives O_RDWR. O_TRUNC
    // empties an existing file at the open, before anything is written.
    switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat info;
    const int fl = ::fcntl(fd, F_GETFL);
    // The type is checked on the open descriptor, not the path, so the file tested is the file
    // used.
    if ((mode[0] == 'r' && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) || fl < 0 ||
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, mode);
    // fdopen takes the descriptor over only when it succeeds; otherwise it would leak.
    if (file == nullptr) ::close(fd);
    return file;
}

extern "C" int remove_file_utf8(const char* path) {
    if (path == nullptr) return -1;
    return ::unlink(path) == 0 ? 0 : -1;
}

extern "C" long long native_file_length(FILE* file) {
    if (file == nullptr) return -1;
    if (::fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t length = ::ftello(file);
    // Callers read from the start right after measuring, so a failed rewind counts as a failure
    // too.
    if (length < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return -1;
    return static_cast<long long>(length);
}

extern "C" int native_close_output(FILE* file) {
    if (file == nullptr) return -1;
    // ferror also catches an earlier failed write that this flush would not show. The close is a
    // separate statement so that it runs even when the flush failed.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    return flushed && closed ? 0 : -1;
}

extern "C" void native_vformat_error(char* buffer, size_t capacity, const char* format,
                                     va_list args) {
    if (buffer == nullptr || capacity == 0) return;
    const int written = std::vsnprintf(buffer, capacity, format, args);
    // A cut text returns a length of capacity or more and is kept; only a negative result empties
    // the buffer.
    if (written < 0) buffer[0] = '\0';
    buffer[capacity - 1] = '\0';
}

extern "C" void native_format_error(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    native_vformat_error(buffer, capacity, format, args);
    va_end(args);
}

extern "C" void native_copy_error(char* buffer, size_t capacity, const char* text) {
    if (buffer == nullptr || capacity == 0) return;
    if (text == nullptr) text = "";
    // strncpy adds no terminator when the text fills all capacity - 1 bytes, hence the next line.
    std::strncpy(buffer, text, capacity - 1);
    buffer[capacity - 1] = '\0';
}
