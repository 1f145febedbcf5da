/* File and error-text helpers shared by the native modules (not exported). */
#ifndef LAUNCHER_NATIVE_FILE_H
#define LAUNCHER_NATIVE_FILE_H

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
/* Copies at most capacity - 1 bytes of `text` (null counts as empty) and terminates. */
void native_copy_error(char* buffer, size_t capacity, const char* text);

#ifdef __cplusplus
}
#endif

#endif
