// The LZMA-alone coders with a progress sink that carries a context pointer (not exported).
// The exported lzma_compress_file and lzma_decompress_file are thin calls of these; the
// host's bindings call these directly, so that each call's reports reach its own sink.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher::native::lzma_alone {

// Bytes processed so far and total bytes; `report` may be null. The encoder may report on a
// thread of its own; nothing is reported after the call returns.
struct progress_sink {
    void (*report)(const void* context, size_t bytesProcessed, size_t totalBytes) = nullptr;
    const void* context = nullptr;
};

// The same codes, texts and files as lzma_compress_file and lzma_decompress_file.
int32_t compress_file(const char* sourcePath, const char* destPath, size_t sourceSize,
                      int32_t level, progress_sink progress);
int32_t decompress_file(const char* sourcePath, const char* destPath, progress_sink progress);

}  // namespace launcher::native::lzma_alone
