// LZMA-alone files: a 13-byte header (properties byte, dictionary size, 64-bit uncompressed
// size) followed by the raw LZMA stream, coded by the LZMA SDK.
#include "launcher_native.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "LzmaDec.h"
#include "LzmaEnc.h"
#include "lzma_alone.h"
#include "lzma_error.h"
#include "native_alloc.h"
#include "native_file.h"

namespace launcher::native::lzma_alone {
namespace {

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

void report(const progress_sink& progress, size_t done, size_t total) {
    if (progress.report != nullptr) progress.report(progress.context, done, total);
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
    progress_sink progress;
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
    case SZ_ERROR_DATA: return kDecoderDataErrorText;
    case SZ_ERROR_MEM: return kDecoderMemoryErrorText;
    case SZ_ERROR_UNSUPPORTED: return kDecoderUnsupportedText;
    case SZ_ERROR_INPUT_EOF: return kDecoderInputEndedText;
    default: return kDecoderUnknownText;
    }
}

uint32_t read_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads and checks the 13-byte header; `size` is the uncompressed size it names.
int32_t read_header(FILE* src, uint8_t (&header)[kHeaderSize], size_t& size) {
    const long long length = native_file_length(src);
    if (length < 0) return error::fail(kFailed, kCannotReadHeaderText);
    if (length < kHeaderSize)
        return error::failf(kFailed, kFileTooSmallText, static_cast<long>(length), kHeaderSize);
    if (std::fread(header, 1, kHeaderSize, src) != static_cast<size_t>(kHeaderSize))
        return error::fail(kFailed, kCannotReadHeaderText);
    if (header[0] >= kMaxPropsByte) return error::failf(kFailed, kInvalidPropertiesByteText, header[0]);
    // Only the lower four bytes of the size field count; bytes 9 to 12 are not looked at.
    size = read_le32(header + 5);
    if (size == 0 || size == 0xFFFFFFFFu) return error::failf(kFailed, kInvalidSizeInHeaderText, size);
    if (size > kMaxSize) return error::failf(kFailed, kSizeTooLargeText, size);
    return kOk;
}

// The SDK decoder with its probabilities and its dictionary, released with it. The dictionary
// starts small and grows with the output up to its target.
class Decoder {
public:
    Decoder() { LzmaDec_Construct(&_dec); }
    ~Decoder() {
        std::free(_dec.dic);
        _dec.dic = nullptr;
        LzmaDec_FreeProbs(&_dec, &native_alloc);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The probabilities for the header's properties and the first part of the dictionary.
    SRes allocate(const uint8_t* header, size_t size) {
        const SRes res = LzmaDec_AllocateProbs(&_dec, header, kPropsSize, &native_alloc);
        if (res != SZ_OK) return res;
        // The SDK's rule for the dictionary size, capped by the output: a header that claims a
        // 4 GiB dictionary for a small file costs only the file's size.
        size_t dictSize = read_le32(header + 1);
        if (dictSize < kMinDictionary) dictSize = kMinDictionary;
        _target = dictSize < size ? dictSize : (size < kMinDictionary ? kMinDictionary : size);
        const size_t first = _target < kInitialDictionary ? _target : kInitialDictionary;
        _dec.dic = static_cast<Byte*>(std::malloc(first));
        _dec.dicBufSize = first;
        if (_dec.dic == nullptr) return SZ_ERROR_MEM;
        LzmaDec_Init(&_dec);
        return SZ_OK;
    }

    // Decodes up to `chunk` bytes into `out` from [in + inPos, in + inSize), advancing inPos.
    SRes decode(uint8_t* out, size_t chunk, const uint8_t* in, size_t inSize, size_t& inPos,
                size_t& produced, ELzmaStatus& status) {
        SRes res = SZ_OK;
        produced = 0;
        while (produced < chunk) {
            if (!advance_dictionary()) return SZ_ERROR_MEM;
            const size_t start = _dec.dicPos;
            const size_t room = _dec.dicBufSize - start;
            const size_t limit = start + (chunk - produced < room ? chunk - produced : room);
            SizeT srcLen = inSize - inPos;
            res = LzmaDec_DecodeToDic(&_dec, limit, in + inPos, &srcLen, LZMA_FINISH_ANY, &status);
            inPos += srcLen;
            const size_t made = _dec.dicPos - start;
            std::memcpy(out + produced, _dec.dic + start, made);
            produced += made;
            if (res != SZ_OK || made == 0 || status == LZMA_STATUS_FINISHED_WITH_MARK) break;
        }
        return res;
    }

private:
    // Makes room at the end of the dictionary: grows it while it is smaller than the target,
    // otherwise continues at its start.
    bool advance_dictionary() {
        if (_dec.dicPos < _dec.dicBufSize) return true;
        if (_dec.dicBufSize < _target) {
            const size_t grown = _dec.dicBufSize * 2 < _target ? _dec.dicBufSize * 2 : _target;
            auto* bigger = static_cast<Byte*>(std::realloc(_dec.dic, grown));
            if (bigger == nullptr) return false;
            _dec.dic = bigger;
            _dec.dicBufSize = grown;
            return true;
        }
        _dec.dicPos = 0;
        return true;
    }

    CLzmaDec _dec;
    size_t _target = 0;
};

// Decodes the stream after the header into dst until `size` bytes are written; `written`
// counts them.
int32_t decode_stream(Decoder& decoder, FILE* src, FILE* dst, size_t size,
                      const progress_sink& progress, size_t& written) {
    const heap_bytes in = allocate_bytes(kInputBufferSize);
    const heap_bytes out = allocate_bytes(kOutputBufferSize);
    if (in == nullptr || out == nullptr) return error::fail(kFailed, kMemoryAllocationFailedText);

    report(progress, 0, size);
    size_t reported = 0;
    size_t inPos = 0;
    size_t inSize = 0;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    while (written < size) {
        bool inputEnded = false;
        if (inPos == inSize) {
            inSize = std::fread(in.get(), 1, kInputBufferSize, src);
            inPos = 0;
            inputEnded = inSize == 0;
        }
        // Even with no input left the decoder may still hold the tail of a long match, which
        // it flushes on the next call: only a call that then produces nothing means the data
        // ended too early.
        const size_t chunk = size - written < kOutputBufferSize ? size - written : kOutputBufferSize;
        const size_t inBefore = inPos;
        size_t produced = 0;
        SRes res = decoder.decode(out.get(), chunk, in.get(), inSize, inPos, produced, status);
        if (res == SZ_OK && produced == 0 && status != LZMA_STATUS_FINISHED_WITH_MARK &&
            !inputEnded && inPos == inBefore) {
            res = SZ_ERROR_DATA;  // input left, yet the decoder neither reads nor writes
        }
        if (res != SZ_OK) return error::failf(res, kDecodeErrorText, decode_error_text(res), res);
        if (inputEnded && produced == 0 && status != LZMA_STATUS_FINISHED_WITH_MARK)
            return error::failf(kFailed, kDataEndedEarlyText, written, size);
        if (std::fwrite(out.get(), 1, produced, dst) != produced) return error::fail(kFailed, kWriteErrorText);
        written += produced;
        if (written - reported >= kProgressStep) {
            report(progress, written, size);
            reported = written;
        }
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
    }
    return kOk;
}

}  // namespace

int32_t decompress_file(const char* sourcePath, const char* destPath, progress_sink progress) {
    if (sourcePath == nullptr || destPath == nullptr) return error::fail(kFailed, kInvalidParametersText);
    file_ptr src = open_file(sourcePath, "rb");
    if (src == nullptr) return error::fail(kFailed, kCannotOpenSourceText);
    uint8_t header[kHeaderSize];
    size_t size = 0;
    if (const int32_t read = read_header(src.get(), header, size); read != kOk) return read;
    file_ptr dst = open_file(destPath, "wb");
    if (dst == nullptr) return error::fail(kFailed, kCannotCreateDestinationText);

    // From here on a failure leaves no destination file behind.
    int32_t failure = kOk;
    size_t written = 0;
    {
        Decoder decoder;
        if (const SRes res = decoder.allocate(header, size); res != SZ_OK)
            failure = error::failf(res, kAllocateErrorText, res);
        else
            failure = decode_stream(decoder, src.get(), dst.get(), size, progress, written);
    }
    src.reset();
    if (failure == kOk && !close_output(dst)) failure = error::fail(kFailed, kWriteErrorText);
    dst.reset();
    if (failure == kOk && written != size) failure = error::failf(kFailed, kIncompleteText, written, size);
    if (failure != kOk) {
        remove_file_utf8(destPath);
        return failure;
    }
    report(progress, size, size);
    return kOk;
}

namespace {

struct EncoderDestroyer {
    void operator()(CLzmaEncHandle encoder) const noexcept {
        LzmaEnc_Destroy(encoder, &native_alloc, &native_alloc);
    }
};
using Encoder = std::unique_ptr<void, EncoderDestroyer>;

// The 13-byte header: the encoder's properties and the source size.
SRes encode_header(CLzmaEncHandle encoder, size_t sourceSize, uint8_t (&header)[kHeaderSize]) {
    SizeT propsSize = kPropsSize;
    const SRes res = LzmaEnc_WriteProperties(encoder, header, &propsSize);
    const uint64_t size64 = sourceSize;
    for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(size64 >> (8 * i));
    return res;
}

}  // namespace

int32_t compress_file(const char* sourcePath, const char* destPath, size_t sourceSize,
                      int32_t /*level*/, progress_sink progress) {
    if (sourcePath == nullptr || destPath == nullptr) return error::fail(kFailed, kInvalidParametersText);
    file_ptr src = open_file(sourcePath, "rb");
    if (src == nullptr) return error::fail(kFailed, kCannotOpenSourceText);
    Encoder encoder(LzmaEnc_Create(&native_alloc));
    if (encoder == nullptr) return error::fail(kFailed, kCannotCreateEncoderText);
    CLzmaEncProps props;
    level5_props(&props);
    if (const SRes res = LzmaEnc_SetProps(encoder.get(), &props); res != SZ_OK)
        return error::failf(res, kCannotSetPropertiesText, res);
    uint8_t header[kHeaderSize];
    if (const SRes res = encode_header(encoder.get(), sourceSize, header); res != SZ_OK)
        return error::failf(res, kEncodeErrorText, res);

    // The destination is created once nothing is left to check: from here on every failure
    // deletes it.
    file_ptr dst = open_file(destPath, "wb");
    if (dst == nullptr) return error::fail(kFailed, kCannotCreateDestinationText);
    int32_t failure = kOk;
    SRes res = SZ_OK;
    if (std::fwrite(header, 1, kHeaderSize, dst.get()) != static_cast<size_t>(kHeaderSize)) {
        failure = error::fail(kFailed, kCannotWriteHeaderText);
    } else {
        SourceReader reader{{source_read}, src.get(), 0, sourceSize, progress};
        DestWriter writer{{dest_write}, dst.get()};
        res = LzmaEnc_Encode(encoder.get(), &writer.vt, &reader.vt, nullptr, &native_alloc,
                             &native_alloc);
    }
    encoder.reset();
    src.reset();
    // Buffered output can fail only at the flush; that is a write error like any other.
    if (!close_output(dst) && failure == kOk && res == SZ_OK) res = SZ_ERROR_WRITE;
    if (failure == kOk && res != SZ_OK) failure = error::failf(res, kEncodeErrorText, res);
    if (failure != kOk) {
        remove_file_utf8(destPath);
        return failure;
    }
    report(progress, sourceSize, sourceSize);
    return kOk;
}

}  // namespace launcher::native::lzma_alone

using namespace launcher::native::lzma_alone;

namespace {

// The exported coders' plain callback, as the context of a progress sink.
void forward_to_callback(const void* context, size_t bytesProcessed, size_t totalBytes) {
    (*static_cast<const lzma_progress_callback*>(context))(bytesProcessed, totalBytes);
}

progress_sink sink_of(const lzma_progress_callback* callback) {
    return *callback == nullptr ? progress_sink{} : progress_sink{forward_to_callback, callback};
}

}  // namespace

extern "C" {

int32_t lzma_compress_file(const char* sourcePath, const char* destPath, size_t sourceSize,
                           int32_t level, lzma_progress_callback progressCallback) {
    return compress_file(sourcePath, destPath, sourceSize, level, sink_of(&progressCallback));
}

int32_t lzma_decompress_file(const char* sourcePath, const char* destPath,
                             lzma_progress_callback progressCallback) {
    return decompress_file(sourcePath, destPath, sink_of(&progressCallback));
}

int32_t lzma_get_uncompressed_size(const uint8_t* src, size_t srcLen, size_t* uncompressedSize) {
    if (src == nullptr || uncompressedSize == nullptr) return error::fail(kFailed, kInvalidParametersText);
    if (srcLen < static_cast<size_t>(kHeaderSize))
        return error::failf(kFailed, kSourceTooSmallText, srcLen, kHeaderSize);
    if (src[0] >= kMaxPropsByte) return error::failf(kFailed, kInvalidPropertiesByteText, src[0]);
    const uint64_t value = uint64_t{read_le32(src + 5)} | uint64_t{read_le32(src + 9)} << 32;
    if (value == UINT64_MAX) {
        *uncompressedSize = 0;
        return kSizeUnknown;
    }
    if ((value >> 32) != 0) return error::fail(kSizeOutOfRange, kSizeBeyondPlatformText);
    *uncompressedSize = static_cast<size_t>(value);
    if (value > kMaxSize)
        return error::failf(kSizeOutOfRange, kSizeTooLargeText, static_cast<size_t>(value));
    return kOk;
}

const char* lzma_get_last_error(void) { return error::text(); }

}  // extern "C"
