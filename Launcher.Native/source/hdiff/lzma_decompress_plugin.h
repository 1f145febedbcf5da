// Decoder of "lzma" parts: a property length L, L property bytes, a raw LZMA stream.
#pragma once

#include "hdiff/hpatch_plugin.h"

namespace launcher::native::hdiff {

extern const hpatch_decompress_plugin lzma_decompress_plugin;

inline constexpr size_t kLzmaPartInputBuffer = 32768;
// A part decoder's dictionary starts at this size (or the part's) and doubles as output comes.
inline constexpr size_t kLzmaPartInitialDictionary = 65536;

// Bytes a part decoder (from lzma_decompress_plugin.open) holds for its dictionary now.
size_t lzma_part_dictionary_size(const void* decoder);

}  // namespace launcher::native::hdiff
