/* File and error-text helpers shared by the native modules (not exported). */
#ifndef LAUNCHER_NATIVE_FILE_H
#define LAUNCHER_NATIVE_FILE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a file by its UTF-8 path with an fopen mode ("rb", "wb", ...). Null path or mode gives
 * null. A file opened for reading must be a regular file: directories, FIFOs and devices give
 * null (fopen accepts a directory on Linux, and a FIFO would block the call). */
FILE* open_file_utf8(const char* path, const char* mode);

/* Deletes a file by its UTF-8 path: 0 on success, -1 for a null path or a failure. Never
 * deletes a directory. */
int remove_file_utf8(const char* path);

/* Length of an open file through 64-bit positions; the position is set back to the start.
 * -1 when the file cannot be measured. */
long long native_file_length(FILE* file);

/* Flushes and closes an output file; 0 when every byte reached the file system, -1 otherwise
 * (a full disk often shows only here). The file is closed in both cases; null gives -1. */
int native_close_output(FILE* file);

/* Error texts: printf-style into a buffer of `capacity` bytes, cut and always terminated. */
void native_format_error(char* buffer, size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void native_vformat_error(char* buffer, size_t capacity, const char* format, va_list args);
/* Copies at most capacity - 1 bytes of `text` (null counts as empty) and terminates. */
void native_copy_error(char* buffer, size_t capacity, const char* text);

#ifdef __cplusplus
}

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace launcher::native {

// An open file, closed when its holder goes. An output file leaves through close_output
// instead, which says whether every byte reached the file system.
struct file_closer {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

inline file_ptr open_file(const char* path, const char* mode) {
    return file_ptr(open_file_utf8(path, mode));
}

// native_close_output on the held file; the holder is empty afterwards. True when every byte
// reached the file system.
inline bool close_output(file_ptr& file) { return native_close_output(file.release()) == 0; }

// A block of the C heap, freed when its holder goes.
struct free_deleter {
    void operator()(void* block) const noexcept { std::free(block); }
};
using heap_bytes = std::unique_ptr<uint8_t[], free_deleter>;

// size bytes, not cleared; null when they cannot be had.
inline heap_bytes allocate_bytes(size_t size) {
    return heap_bytes(static_cast<uint8_t*>(std::malloc(size)));
}

}  // namespace launcher::native
#endif

#endif
