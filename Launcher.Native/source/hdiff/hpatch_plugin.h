// The compression plugin pair through which diff parts are packed and unpacked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hdiff/diff_header.h"
#include "hdiff/stream_input.h"

namespace launcher::native::hdiff {

struct hpatch_decompress_plugin {
    // True when the diff has no compressed parts or its parts are of this plugin's type.
    bool (*is_can_open)(const diff_header& info);
    // A part decoder that yields dataSize bytes from the coded bytes [codeBegin, codeEnd) of
    // codeStream, or null.
    void* (*open)(uint64_t dataSize, stream_input* codeStream, uint64_t codeBegin, uint64_t codeEnd);
    // Fills [out, outEnd) completely: its length, or 0 on failure.
    size_t (*decompress_part)(void* decoder, uint8_t* out, uint8_t* outEnd);
    void (*close)(void* decoder);
};

struct hpatch_compress_plugin {
    const char* (*compress_type)();
    // An output size that any input of n bytes fits in.
    uint64_t (*max_compressed_size)(uint64_t n);
    // Bytes written into [out, outEnd), or 0 on failure.
    size_t (*compress)(uint8_t* out, uint8_t* outEnd, const uint8_t* in, const uint8_t* inEnd);
};

}  // namespace launcher::native::hdiff
