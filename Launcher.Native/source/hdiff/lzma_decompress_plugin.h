// Decoder of "lzma" parts: a property length L, L property bytes, a raw LZMA stream.
#pragma once

#include "hdiff/hpatch_plugin.h"

namespace launcher::native::hdiff {

extern const hpatch_decompress_plugin lzma_decompress_plugin;

inline constexpr size_t kLzmaPartInputBuffer = 32768;

}  // namespace launcher::native::hdiff
