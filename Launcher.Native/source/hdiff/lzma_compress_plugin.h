// Encoder of "lzma" parts with fixed settings (level 7, 4 MiB dictionary, no end marker).
#pragma once

#include "hdiff/hpatch_plugin.h"

namespace launcher::native::hdiff {

extern const hpatch_compress_plugin lzma_compress_plugin;

inline constexpr uint32_t kLzmaPartDictionary = 4194304;

}  // namespace launcher::native::hdiff
