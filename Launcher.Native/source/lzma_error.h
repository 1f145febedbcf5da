// Result codes and failure texts of the LZMA-alone entry points (lzma_alone.cpp). Besides
// these codes the coders pass the LZMA SDK's own positive codes through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native_error.h"

namespace launcher::native::lzma_alone {

struct error_table {
    static constexpr size_t kErrorCapacity = 512;
};
using error = native_error<error_table>;

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFailed = -1;
// lzma_get_uncompressed_size: the header gives no size (all ones), or one of 2 GiB or more.
inline constexpr int32_t kSizeUnknown = -2;
inline constexpr int32_t kSizeOutOfRange = -3;

inline constexpr char kInvalidParametersText[] = "Invalid parameters";
inline constexpr char kCannotOpenSourceText[] = "Cannot open source file";
inline constexpr char kCannotCreateDestinationText[] = "Cannot create destination file";
inline constexpr char kCannotReadHeaderText[] = "Cannot read header";
inline constexpr char kFileTooSmallText[] = "File too small to be valid LZMA (size: %ld, required: %d)";
inline constexpr char kSourceTooSmallText[] = "Source data too small (size: %zu, required: %d)";
inline constexpr char kInvalidPropertiesByteText[] = "Invalid LZMA properties byte: %d";
inline constexpr char kInvalidSizeInHeaderText[] = "Invalid uncompressed size in header: %zu";
inline constexpr char kSizeTooLargeText[] = "Uncompressed size too large: %zu bytes";
inline constexpr char kSizeBeyondPlatformText[] = "Uncompressed size exceeds platform limit";
inline constexpr char kAllocateErrorText[] = "LZMA allocate error: %d";
inline constexpr char kMemoryAllocationFailedText[] = "Memory allocation failed";
// The %s is one of the decoder texts below.
inline constexpr char kDecodeErrorText[] = "LZMA decode error: %s (code: %d)";
inline constexpr char kDataEndedEarlyText[] = "Unexpected end of compressed data (got %zu bytes, expected %zu)";
inline constexpr char kWriteErrorText[] = "Write error";
inline constexpr char kIncompleteText[] = "Incomplete decompression: got %zu bytes, expected %zu";
inline constexpr char kCannotCreateEncoderText[] = "Cannot create encoder";
inline constexpr char kCannotSetPropertiesText[] = "Cannot set encoder properties: %d";
inline constexpr char kCannotWriteHeaderText[] = "Cannot write header";
inline constexpr char kEncodeErrorText[] = "Encode error: %d";

// What the decoder's SDK codes mean.
inline constexpr char kDecoderDataErrorText[] = "Data error";
inline constexpr char kDecoderMemoryErrorText[] = "Memory allocation error";
inline constexpr char kDecoderUnsupportedText[] = "Unsupported properties";
inline constexpr char kDecoderInputEndedText[] = "Unexpected end of input";
inline constexpr char kDecoderUnknownText[] = "Unknown error";

}  // namespace launcher::native::lzma_alone
