#include "hdiff/lzma_decompress_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LzmaDec.h"
#include "native_alloc.h"

namespace launcher::native::hdiff {
namespace {

constexpr char kType[] = "lzma";

struct lzma_part_decoder {
    stream_input* codeStream = nullptr;
    uint64_t codePos = 0;
    uint64_t codeEnd = 0;
    uint64_t remaining = 0;  // bytes the part may still yield
    CLzmaDec dec;
    size_t dicCapacity = 0;  // what the dictionary may grow to
    SizeT copyPos = 0;  // next dictionary byte not yet handed out
    size_t inPos = kLzmaPartInputBuffer;  // buffered input is [inPos, kLzmaPartInputBuffer)
    uint8_t input[kLzmaPartInputBuffer];
};

bool lzma_is_can_open(const diff_header& info) {
    return info.compressedCount() == 0 || info.compressType == kType;
}

void lzma_close(void* handle) {
    auto* d = static_cast<lzma_part_decoder*>(handle);
    if (d == nullptr) return;
    LzmaDec_FreeProbs(&d->dec, &native_alloc);
    std::free(d->dec.dic);
    d->dec.dic = nullptr;
    delete d;
}

void* lzma_open(uint64_t dataSize, stream_input* codeStream, uint64_t codeBegin, uint64_t codeEnd) {
    if (codeStream == nullptr || codeBegin >= codeEnd || codeEnd > codeStream->size()) return nullptr;
    uint8_t length = 0;
    if (codeStream->read(codeBegin, &length, 1) != 1) return nullptr;
    const uint64_t rest = codeEnd - codeBegin - 1;
    if (length > rest) return nullptr;
    uint8_t props[256];
    if (length != 0 && codeStream->read(codeBegin + 1, props, length) != length) return nullptr;

    CLzmaProps decoded;
    if (length < LZMA_PROPS_SIZE || LzmaProps_Decode(&decoded, props, length) != SZ_OK) return nullptr;

    auto* d = new (std::nothrow) lzma_part_decoder;
    if (d == nullptr) return nullptr;
    d->codeStream = codeStream;
    d->codePos = codeBegin + 1 + length;
    d->codeEnd = codeEnd;
    d->remaining = dataSize;
    LzmaDec_Construct(&d->dec);
    if (LzmaDec_AllocateProbs(&d->dec, props, length, &native_alloc) != SZ_OK) {
        lzma_close(d);
        return nullptr;
    }
    // No back reference reaches beyond the part's own output, so a dictionary larger than the
    // part is never needed. Until it first fills, it holds all output so far, so it can start
    // small and grow with the output: sizes in the diff alone cannot make us reserve memory.
    d->dicCapacity = static_cast<size_t>(std::max<uint64_t>(std::min<uint64_t>(decoded.dicSize, dataSize), 4096));
    const size_t initial = std::min(d->dicCapacity, kLzmaPartInitialDictionary);
    d->dec.dic = static_cast<Byte*>(std::malloc(initial));
    if (d->dec.dic == nullptr) {
        lzma_close(d);
        return nullptr;
    }
    d->dec.dicBufSize = static_cast<SizeT>(initial);
    LzmaDec_Init(&d->dec);
    return d;
}

size_t lzma_decompress_part(void* handle, uint8_t* out, uint8_t* outEnd) {
    auto* d = static_cast<lzma_part_decoder*>(handle);
    if (d == nullptr || out > outEnd) return 0;
    const size_t wanted = static_cast<size_t>(outEnd - out);
    // Never past the part's size: the capped dictionary relies on it.
    if (wanted > d->remaining) return 0;
    d->remaining -= wanted;
    while (out < outEnd) {
        if (d->copyPos < d->dec.dicPos) {
            const size_t n = std::min<size_t>(d->dec.dicPos - d->copyPos, static_cast<size_t>(outEnd - out));
            std::memcpy(out, d->dec.dic + d->copyPos, n);
            out += n;
            d->copyPos += n;
            continue;
        }
        if (d->copyPos == d->dec.dicBufSize && d->dec.dicPos == d->dec.dicBufSize) {
            if (d->dec.dicBufSize < d->dicCapacity) {
                // Never wrapped yet: the bytes stay where they are and the limit moves up.
                const size_t grown = std::min(d->dicCapacity, static_cast<size_t>(d->dec.dicBufSize) * 2);
                auto* dic = static_cast<Byte*>(std::realloc(d->dec.dic, grown));
                if (dic == nullptr) return 0;
                d->dec.dic = dic;
                d->dec.dicBufSize = static_cast<SizeT>(grown);
            } else {
                d->copyPos = 0;
                d->dec.dicPos = 0;
            }
        }
        if (d->inPos == kLzmaPartInputBuffer && d->codePos < d->codeEnd) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kLzmaPartInputBuffer, d->codeEnd - d->codePos));
            const size_t at = kLzmaPartInputBuffer - n;
            if (d->codeStream->read(d->codePos, d->input + at, n) != static_cast<int64_t>(n)) return 0;
            d->codePos += n;
            d->inPos = at;
        }
        SizeT inLen = kLzmaPartInputBuffer - d->inPos;
        const SizeT before = d->dec.dicPos;
        ELzmaStatus status;
        const SRes res = LzmaDec_DecodeToDic(&d->dec, d->dec.dicBufSize, d->input + d->inPos, &inLen,
                                             LZMA_FINISH_ANY, &status);
        d->inPos += inLen;
        if (res != SZ_OK) return 0;
        if (inLen == 0 && d->dec.dicPos == before) return 0;
    }
    return wanted;
}

}  // namespace

size_t lzma_part_dictionary_size(const void* decoder) {
    return decoder == nullptr ? 0 : static_cast<const lzma_part_decoder*>(decoder)->dec.dicBufSize;
}

const hpatch_decompress_plugin lzma_decompress_plugin = {lzma_is_can_open, lzma_open,
                                                         lzma_decompress_part, lzma_close};

}  // namespace launcher::native::hdiff
