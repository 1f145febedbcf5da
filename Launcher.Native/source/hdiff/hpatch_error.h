// Result codes and failure texts of the delta module's entry points (hpatch_api.cpp) and of
// its part compressor; the host's bindings read the codes from here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native_error.h"

namespace launcher::native::hdiff {

struct error_table {
    static constexpr size_t kErrorCapacity = 512;
};
// Emptied by every success of hpatch_by_file and hdiff_create_diff.
using error = native_error<error_table>;
// The same, under the names the module's parts call it by.
inline void set_error(const char* text) noexcept { error::set(text); }
inline void clear_error() noexcept { error::clear(); }

inline constexpr int32_t kOk = 0;

// hpatch_by_file. After kCacheAllocationFailed the new file is left empty, after kPatchFailed
// partly written; the earlier failures leave it untouched.
inline constexpr int32_t kOpenOldFailed = -1;
inline constexpr int32_t kOpenDiffFailed = -2;
inline constexpr int32_t kInvalidDiff = -3;
inline constexpr int32_t kOldSizeMismatch = -4;
inline constexpr int32_t kCreateNewFailed = -5;
inline constexpr int32_t kCacheAllocationFailed = -6;
inline constexpr int32_t kPatchFailed = -7;

// hdiff_create_diff
inline constexpr int32_t kCreateInvalidPaths = -1;
inline constexpr int32_t kReadOldFailed = -2;
inline constexpr int32_t kReadNewFailed = -3;
inline constexpr int32_t kWriteDiffFailed = -4;
inline constexpr int32_t kCreateFailed = -5;  // the text is the exception's

inline constexpr char kOpenOldFailedText[] = "Failed to open old file";
inline constexpr char kOpenDiffFailedText[] = "Failed to open diff file";
inline constexpr char kInvalidDiffText[] = "Failed to read diff info - not a valid HDiffPatch file";
inline constexpr char kOldSizeMismatchText[] = "Old file size mismatch";
inline constexpr char kCreateNewFailedText[] = "Failed to create new file";
inline constexpr char kCacheAllocationFailedText[] = "Failed to allocate cache memory";
inline constexpr char kPatchFailedText[] = "Patch operation failed";
inline constexpr char kInvalidPathsText[] = "Invalid file paths";
inline constexpr char kReadOldFailedText[] = "Failed to read old file into memory";
inline constexpr char kReadNewFailedText[] = "Failed to read new file into memory";
inline constexpr char kWriteDiffFailedText[] = "Failed to write patch file";
inline constexpr char kUnknownExceptionText[] = "Diff creation failed with unknown exception";

// The "lzma" part compressor (lzma_compress_plugin.cpp); a part it cannot pack is stored raw.
inline constexpr char kEncoderCreateFailedText[] = "LzmaEnc_Create failed";
inline constexpr char kEncoderPropsFailedText[] = "LzmaEnc_SetProps failed";
inline constexpr char kEncoderWritePropsFailedText[] = "LzmaEnc_WriteProperties failed";
inline constexpr char kPropsDoNotFitText[] = "Output buffer too small for properties";
inline constexpr char kEncodeFailedText[] = "LzmaEnc_Encode failed";

}  // namespace launcher::native::hdiff
