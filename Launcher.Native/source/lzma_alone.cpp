// LZMA-alone files: a 13-byte header (properties byte, dictionary size, 64-bit uncompressed
// size) followed by the raw LZMA stream, coded by the LZMA SDK.
#include "launcher_native.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LzmaDec.h"
#include "LzmaEnc.h"
#include "native_alloc.h"
#include "native_file.h"

namespace {

constexpr size_t kErrorCapacity = 512;
thread_local char lzma_last_error[kErrorCapacity];

constexpr int kHeaderSize = 13;
constexpr int kPropsSize = LZMA_PROPS_SIZE;  // properties byte + dictionary size
constexpr unsigned kMaxPropsByte = 225;      // (4 * 5 + 4) * 9 + 8 + 1
constexpr uint64_t kMaxSize = 0x80000000u;
constexpr size_t kInputBufferSize = 64 * 1024;
constexpr size_t kOutputBufferSize = 256 * 1024;
constexpr size_t kProgressStep = 10 * 1024 * 1024;
// The dictionary starts at this size and doubles as output arrives, up to what the header
// names; no distance can reach further back than the bytes produced so far.
constexpr size_t kInitialDictionary = 1024 * 1024;
constexpr size_t kMinDictionary = 1u << 12;

#define SET_ERROR(...) native_format_error(lzma_last_error, kErrorCapacity, __VA_ARGS__)

void report(lzma_progress_callback progress, size_t done, size_t total) {
    if (progress != nullptr) progress(done, total);
}

// Level-5 settings whatever level the caller names, with the 32 MiB dictionary set
// explicitly: this SDK's own level-5 normalisation would pick 16 MiB.
void level5_props(CLzmaEncProps* props) {
    LzmaEncProps_Init(props);
    props->level = 5;
    props->dictSize = 1u << 25;
    props->lc = 3;
    props->lp = 0;
    props->pb = 2;
    props->algo = 1;
    props->fb = 32;
    props->btMode = 1;
    props->numHashBytes = 4;
    props->mc = 32;
    props->writeEndMark = 0;
    props->numThreads = 2;
}

struct SourceReader {
    ISeqInStream vt;  // first member: the SDK passes a pointer to it back as `p`
    FILE* file;
    size_t total;
    size_t sourceSize;
    lzma_progress_callback progress;
};

SRes source_read(void* p, void* buf, size_t* size) {
    auto* self = static_cast<SourceReader*>(p);
    const size_t got = std::fread(buf, 1, *size, self->file);
    *size = got;
    self->total += got;
    report(self->progress, self->total, self->sourceSize);
    if (got == 0 && std::ferror(self->file)) return SZ_ERROR_READ;
    return SZ_OK;
}

struct DestWriter {
    ISeqOutStream vt;
    FILE* file;
};

size_t dest_write(void* p, const void* buf, size_t size) {
    return std::fwrite(buf, 1, size, static_cast<DestWriter*>(p)->file);
}

const char* decode_error_text(SRes code) {
    switch (code) {
    case SZ_ERROR_DATA: return "Data error";
    case SZ_ERROR_MEM: return "Memory allocation error";
    case SZ_ERROR_UNSUPPORTED: return "Unsupported properties";
    case SZ_ERROR_INPUT_EOF: return "Unexpected end of input";
    default: return "Unknown error";
    }
}

uint32_t read_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Makes room at the end of the dictionary: grows it while it is smaller than the target,
// otherwise continues at its start.
bool advance_dictionary(CLzmaDec* dec, size_t target) {
    if (dec->dicPos < dec->dicBufSize) return true;
    if (dec->dicBufSize < target) {
        const size_t grown = dec->dicBufSize * 2 < target ? dec->dicBufSize * 2 : target;
        auto* bigger = static_cast<Byte*>(std::realloc(dec->dic, grown));
        if (bigger == nullptr) return false;
        dec->dic = bigger;
        dec->dicBufSize = grown;
        return true;
    }
    dec->dicPos = 0;
    return true;
}

int32_t decompress(const char* sourcePath, const char* destPath,
                   lzma_progress_callback progress) {
    if (sourcePath == nullptr || destPath == nullptr) {
        SET_ERROR("Invalid parameters");
        return -1;
    }
    FILE* src = open_file_utf8(sourcePath, "rb");
    if (src == nullptr) {
        SET_ERROR("Cannot open source file");
        return -1;
    }
    const long long length = native_file_length(src);
    if (length < kHeaderSize) {
        std::fclose(src);
        if (length < 0) {
            SET_ERROR("Cannot read header");
        } else {
            SET_ERROR("File too small to be valid LZMA (size: %ld, required: %d)",
                      static_cast<long>(length), kHeaderSize);
        }
        return -1;
    }
    uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, src) != static_cast<size_t>(kHeaderSize)) {
        std::fclose(src);
        SET_ERROR("Cannot read header");
        return -1;
    }
    if (header[0] >= kMaxPropsByte) {
        std::fclose(src);
        SET_ERROR("Invalid LZMA properties byte: %d", header[0]);
        return -1;
    }
    // Only the lower four bytes of the size field count; bytes 9 to 12 are not looked at.
    const size_t size = read_le32(header + 5);
    if (size == 0 || size == 0xFFFFFFFFu) {
        std::fclose(src);
        SET_ERROR("Invalid uncompressed size in header: %zu", size);
        return -1;
    }
    if (size > kMaxSize) {
        std::fclose(src);
        SET_ERROR("Uncompressed size too large: %zu bytes", size);
        return -1;
    }
    FILE* dst = open_file_utf8(destPath, "wb");
    if (dst == nullptr) {
        std::fclose(src);
        SET_ERROR("Cannot create destination file");
        return -1;
    }
    auto abandon = [&] {
        std::fclose(src);
        std::fclose(dst);
        remove_file_utf8(destPath);
    };

    CLzmaDec dec;
    LzmaDec_Construct(&dec);
    SRes res = LzmaDec_AllocateProbs(&dec, header, kPropsSize, &native_alloc);
    size_t target = 0;
    if (res == SZ_OK) {
        // The SDK's rule for the dictionary size, capped by the output: a header that claims a
        // 4 GiB dictionary for a small file costs only the file's size.
        size_t dictSize = read_le32(header + 1);
        if (dictSize < kMinDictionary) dictSize = kMinDictionary;
        target = dictSize < size ? dictSize : (size < kMinDictionary ? kMinDictionary : size);
        const size_t first = target < kInitialDictionary ? target : kInitialDictionary;
        dec.dic = static_cast<Byte*>(std::malloc(first));
        dec.dicBufSize = first;
        if (dec.dic == nullptr) {
            LzmaDec_FreeProbs(&dec, &native_alloc);
            res = SZ_ERROR_MEM;
        }
    }
    if (res != SZ_OK) {
        abandon();
        SET_ERROR("LZMA allocate error: %d", res);
        return res;
    }
    auto* in = static_cast<uint8_t*>(std::malloc(kInputBufferSize));
    auto* out = static_cast<uint8_t*>(std::malloc(kOutputBufferSize));
    auto release = [&] {
        std::free(in);
        std::free(out);
        std::free(dec.dic);
        dec.dic = nullptr;
        LzmaDec_FreeProbs(&dec, &native_alloc);
    };
    if (in == nullptr || out == nullptr) {
        release();
        abandon();
        SET_ERROR("Memory allocation failed");
        return -1;
    }
    LzmaDec_Init(&dec);

    report(progress, 0, size);
    int32_t failure = 0;
    size_t written = 0;
    size_t reported = 0;
    size_t inPos = 0;
    size_t inSize = 0;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    while (written < size) {
        bool inputEnded = false;
        if (inPos == inSize) {
            inSize = std::fread(in, 1, kInputBufferSize, src);
            inPos = 0;
            inputEnded = inSize == 0;
        }
        // Even with no input left the decoder may still hold the tail of a long match, which
        // it flushes on the next call: only a call that then produces nothing means the data
        // ended too early.
        const size_t chunk = size - written < kOutputBufferSize ? size - written : kOutputBufferSize;
        const size_t inBefore = inPos;
        size_t produced = 0;
        while (produced < chunk) {
            if (!advance_dictionary(&dec, target)) {
                res = SZ_ERROR_MEM;
                break;
            }
            const size_t start = dec.dicPos;
            const size_t room = dec.dicBufSize - start;
            const size_t limit = start + (chunk - produced < room ? chunk - produced : room);
            SizeT srcLen = inSize - inPos;
            res = LzmaDec_DecodeToDic(&dec, limit, in + inPos, &srcLen, LZMA_FINISH_ANY, &status);
            inPos += srcLen;
            const size_t made = dec.dicPos - start;
            std::memcpy(out + produced, dec.dic + start, made);
            produced += made;
            if (res != SZ_OK || made == 0 || status == LZMA_STATUS_FINISHED_WITH_MARK) break;
        }
        if (res == SZ_OK && produced == 0 && status != LZMA_STATUS_FINISHED_WITH_MARK &&
            !inputEnded && inPos == inBefore) {
            res = SZ_ERROR_DATA;  // input left, yet the decoder neither reads nor writes
        }
        if (res != SZ_OK) {
            SET_ERROR("LZMA decode error: %s (code: %d)", decode_error_text(res), res);
            failure = res;
            break;
        }
        if (inputEnded && produced == 0 && status != LZMA_STATUS_FINISHED_WITH_MARK) {
            SET_ERROR("Unexpected end of compressed data (got %zu bytes, expected %zu)", written,
                      size);
            failure = -1;
            break;
        }
        if (std::fwrite(out, 1, produced, dst) != produced) {
            SET_ERROR("Write error");
            failure = -1;
            break;
        }
        written += produced;
        if (written - reported >= kProgressStep) {
            report(progress, written, size);
            reported = written;
        }
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
    }
    release();
    std::fclose(src);
    if (failure == 0 && native_close_output(dst) != 0) {
        SET_ERROR("Write error");
        failure = -1;
    } else if (failure != 0) {
        std::fclose(dst);
    }
    if (failure == 0 && written != size) {
        SET_ERROR("Incomplete decompression: got %zu bytes, expected %zu", written, size);
        failure = -1;
    }
    if (failure != 0) {
        remove_file_utf8(destPath);
        return failure;
    }
    report(progress, size, size);
    return 0;
}

int32_t compress(const char* sourcePath, const char* destPath, size_t sourceSize,
                 lzma_progress_callback progress) {
    if (sourcePath == nullptr || destPath == nullptr) {
        SET_ERROR("Invalid parameters");
        return -1;
    }
    FILE* src = open_file_utf8(sourcePath, "rb");
    if (src == nullptr) {
        SET_ERROR("Cannot open source file");
        return -1;
    }
    FILE* dst = open_file_utf8(destPath, "wb");
    if (dst == nullptr) {
        std::fclose(src);
        SET_ERROR("Cannot create destination file");
        return -1;
    }
    CLzmaEncHandle enc = LzmaEnc_Create(&native_alloc);
    if (enc == nullptr) {
        std::fclose(src);
        std::fclose(dst);
        SET_ERROR("Cannot create encoder");
        return -1;
    }
    CLzmaEncProps props;
    level5_props(&props);
    SRes res = LzmaEnc_SetProps(enc, &props);
    if (res != SZ_OK) {
        LzmaEnc_Destroy(enc, &native_alloc, &native_alloc);
        std::fclose(src);
        std::fclose(dst);
        SET_ERROR("Cannot set encoder properties: %d", res);
        return res;
    }
    uint8_t header[kHeaderSize];
    SizeT propsSize = kPropsSize;
    res = LzmaEnc_WriteProperties(enc, header, &propsSize);
    const uint64_t size64 = sourceSize;
    for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(size64 >> (8 * i));
    if (res == SZ_OK) {
        if (std::fwrite(header, 1, kHeaderSize, dst) != static_cast<size_t>(kHeaderSize)) {
            LzmaEnc_Destroy(enc, &native_alloc, &native_alloc);
            std::fclose(src);
            std::fclose(dst);
            SET_ERROR("Cannot write header");
            return -1;
        }
        SourceReader reader{{source_read}, src, 0, sourceSize, progress};
        DestWriter writer{{dest_write}, dst};
        res = LzmaEnc_Encode(enc, &writer.vt, &reader.vt, nullptr, &native_alloc, &native_alloc);
    }
    LzmaEnc_Destroy(enc, &native_alloc, &native_alloc);
    std::fclose(src);
    // Buffered output can fail only at the flush; that is a write error like any other.
    const int closed = native_close_output(dst);
    if (res == SZ_OK && closed != 0) res = SZ_ERROR_WRITE;
    if (res != SZ_OK) {
        SET_ERROR("Encode error: %d", res);
        remove_file_utf8(destPath);
        return res;
    }
    report(progress, sourceSize, sourceSize);
    return 0;
}

}  // namespace

extern "C" {

int32_t lzma_compress_file(const char* sourcePath, const char* destPath, size_t sourceSize,
                           int32_t /*level*/, lzma_progress_callback progressCallback) {
    return compress(sourcePath, destPath, sourceSize, progressCallback);
}

int32_t lzma_decompress_file(const char* sourcePath, const char* destPath,
                             lzma_progress_callback progressCallback) {
    return decompress(sourcePath, destPath, progressCallback);
}

int32_t lzma_get_uncompressed_size(const uint8_t* src, size_t srcLen, size_t* uncompressedSize) {
    if (src == nullptr || uncompressedSize == nullptr) {
        SET_ERROR("Invalid parameters");
        return -1;
    }
    if (srcLen < static_cast<size_t>(kHeaderSize)) {
        SET_ERROR("Source data too small (size: %zu, required: %d)", srcLen, kHeaderSize);
        return -1;
    }
    if (src[0] >= kMaxPropsByte) {
        SET_ERROR("Invalid LZMA properties byte: %d", src[0]);
        return -1;
    }
    const uint64_t value = uint64_t{read_le32(src + 5)} | uint64_t{read_le32(src + 9)} << 32;
    if (value == UINT64_MAX) {
        *uncompressedSize = 0;
        return -2;
    }
    if ((value >> 32) != 0) {
        SET_ERROR("Uncompressed size exceeds platform limit");
        return -3;
    }
    *uncompressedSize = static_cast<size_t>(value);
    if (value > kMaxSize) {
        SET_ERROR("Uncompressed size too large: %zu bytes", static_cast<size_t>(value));
        return -3;
    }
    return 0;
}

const char* lzma_get_last_error(void) { return lzma_last_error; }

}  // extern "C"
