// Result codes and failure texts of the Zstandard and xxHash32 entry points (zstd_xxhash.cpp);
// both report through the one Zstandard text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native_error.h"

namespace launcher::native::zstd {

// Shares its name with the LZMA module's tag, but the namespace makes it a distinct type, so
// native_error gives this module its own buffer on each thread.
struct error_table {
    // With the terminator included, a text keeps at most 255 bytes.
    static constexpr size_t kErrorCapacity = 256;
};
using error = native_error<error_table>;

// The failure codes below are all negative, so none can be taken for success.
inline constexpr int32_t kOk = 0;

// zstd_compress_file and zstd_decompress_file
inline constexpr int32_t kInvalidPaths = -1;
inline constexpr int32_t kCannotOpen = -2;
inline constexpr int32_t kCannotCreate = -3;
inline constexpr int32_t kNoMemory = -4;
inline constexpr int32_t kNoContext = -5;
inline constexpr int32_t kLibraryError = -6;  // also a frame cut short
inline constexpr int32_t kWriteError = -7;
inline constexpr int32_t kReadError = -8;

// xxhash32_file
inline constexpr int32_t kHashInvalidParameters = -1;
// These numbers overlap with the file coders' codes: -3 is kCannotCreate there but kHashNoMemory
// here. A code therefore has a meaning only together with the entry point that returned it.
inline constexpr int32_t kHashCannotOpen = -2;
inline constexpr int32_t kHashNoMemory = -3;
inline constexpr int32_t kHashNoState = -4;
inline constexpr int32_t kHashReadError = -5;

inline constexpr char kInvalidPathsText[] = "Invalid file paths";
inline constexpr char kCannotOpenSourceText[] = "Cannot open source file";
inline constexpr char kCannotCreateOutputText[] = "Cannot create output file";
inline constexpr char kMemoryAllocationFailedText[] = "Memory allocation failed";
inline constexpr char kNoCompressionContextText[] = "Failed to create compression context";
inline constexpr char kNoDecompressionContextText[] = "Failed to create decompression context";
// The %s is the library's error name.
inline constexpr char kCompressionErrorText[] = "Compression error: %s";
// A text with a hole has to go through failf with a string argument; fail copies it as it stands
// and would leave the %s in the message.
inline constexpr char kDecompressionErrorText[] = "Decompression error: %s";
inline constexpr char kEndOfFrameText[] = "Unexpected end of frame";
inline constexpr char kWriteErrorText[] = "Write error";
inline constexpr char kReadErrorText[] = "Read error";
inline constexpr char kInvalidParametersText[] = "Invalid parameters";
inline constexpr char kCannotOpenFileText[] = "Cannot open file";
inline constexpr char kNoHashStateText[] = "Failed to create xxHash state";

}  // namespace launcher::native::zstd
