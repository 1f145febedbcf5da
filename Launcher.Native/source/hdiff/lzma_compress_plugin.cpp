/*
 * Packs one diff part in memory with the LZMA SDK encoder, behind the function table at the end.
 * The encoder pulls input and pushes output through two callbacks that advance cursors over the
 * caller's buffers. A part is written as a length byte, the encoded properties and then the raw
 * stream; any failure yields 0, with an error text set.
 */
#include "hdiff/lzma_compress_plugin.h"

#include <algorithm>
#include <cstring>

#include "LzmaEnc.h"
#include "hdiff/hpatch_error.h"
#include "native_alloc.h"

namespace launcher::native::hdiff {
namespace {

// vt must stay the first member: the encoder passes back its address, which the callback casts to
// the whole struct.
struct memory_in_stream {
    ISeqInStream vt;
    const uint8_t* pos;
    const uint8_t* end;
};

// Hands out at most what is left; a size of 0 with SZ_OK tells the encoder that the input has
// ended.
SRes memory_read(void* p, void* buf, size_t* size) {
    auto* s = static_cast<memory_in_stream*>(p);
    const size_t n = std::min(*size, static_cast<size_t>(s->end - s->pos));
    if (n != 0) std::memcpy(buf, s->pos, n);
    s->pos += n;
    *size = n;
    return SZ_OK;
}

struct memory_out_stream {
    ISeqOutStream vt;
    uint8_t* pos;
    uint8_t* end;
};

// All or nothing: a block that does not fit returns 0, which the encoder takes as a write error,
// so LzmaEnc_Encode fails.
size_t memory_write(void* p, const void* buf, size_t size) {
    auto* s = static_cast<memory_out_stream*>(p);
    if (size > static_cast<size_t>(s->end - s->pos)) return 0;
    std::memcpy(s->pos, buf, size);
    s->pos += size;
    return size;
}

void lzma_part_props(CLzmaEncProps* props) {
    LzmaEncProps_Init(props);
    props->level = 7;
    props->dictSize = kLzmaPartDictionary;
    props->lc = 3;
    props->lp = 0;
    props->pb = 2;
    props->algo = 1;
    props->fb = 64;
    props->btMode = 1;
    props->numHashBytes = 4;
    props->mc = 48;
    // Without an end marker the decoder has to be told the unpacked size, which open takes as
    // dataSize.
    props->writeEndMark = 0;
    props->numThreads = 2;
}

const char* lzma_compress_type() { return "lzma"; }

// For n = 1000 this gives 1250 + 16384 = 17634; the constant leaves room for the header even when
// n is 0.
uint64_t lzma_max_compressed_size(uint64_t n) { return n * 5 / 4 + 16384; }

size_t lzma_compress(uint8_t* out, uint8_t* outEnd, const uint8_t* in, const uint8_t* inEnd) {
    CLzmaEncHandle enc = LzmaEnc_Create(&native_alloc);
    if (enc == nullptr) {
        error::set(kEncoderCreateFailedText);
        return 0;
    }
    size_t result = 0;
    CLzmaEncProps props;
    lzma_part_props(&props);
    Byte encodedProps[LZMA_PROPS_SIZE];
    SizeT propsSize = LZMA_PROPS_SIZE;
    if (LzmaEnc_SetProps(enc, &props) != SZ_OK) {
        error::set(kEncoderPropsFailedText);
    } else if (LzmaEnc_WriteProperties(enc, encodedProps, &propsSize) != SZ_OK ||
               propsSize != LZMA_PROPS_SIZE) {
        error::set(kEncoderWritePropsFailedText);
    } else if (out > outEnd || static_cast<size_t>(outEnd - out) < 1 + LZMA_PROPS_SIZE) {
        error::set(kPropsDoNotFitText);
    } else {
        out[0] = LZMA_PROPS_SIZE;
        std::memcpy(out + 1, encodedProps, LZMA_PROPS_SIZE);
        memory_in_stream input{{memory_read}, in, inEnd};
        // Output starts behind the 6 header bytes, yet the result is measured from out, so a
        // 100-byte stream returns 106.
        memory_out_stream output{{memory_write}, out + 1 + LZMA_PROPS_SIZE, outEnd};
        if (LzmaEnc_Encode(enc, &output.vt, &input.vt, nullptr, &native_alloc, &native_alloc) != SZ_OK)
            error::set(kEncodeFailedText);
        else
            result = static_cast<size_t>(output.pos - out);
    }
    LzmaEnc_Destroy(enc, &native_alloc, &native_alloc);
    return result;
}

}  // namespace

const hpatch_compress_plugin lzma_compress_plugin = {lzma_compress_type, lzma_max_compressed_size,
                                                     lzma_compress};

}  // namespace launcher::native::hdiff
