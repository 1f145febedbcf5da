// Zstandard files (one frame per file) and XXH32 of files and buffers.
#include "launcher_native.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include <xxhash.h>
#include <zstd.h>

#include "native_file.h"
#include "zstd_error.h"

namespace launcher::native::zstd {
namespace {

constexpr size_t kCompressIn = 131072;
constexpr size_t kCompressOut = 131591;
constexpr size_t kDecompressIn = 131075;
constexpr size_t kDecompressOut = 131072;
constexpr size_t kHashRead = 1024 * 1024;
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 22;

// Both files and both buffers of one call. Leaving the scope closes the files as they are;
// finish() is the way out that checks the output.
struct Files {
    file_ptr src;
    file_ptr dst;
    heap_bytes in;
    heap_bytes out;
};

// Opens the source, takes both buffers and creates the output last: a failure before that
// leaves no file behind, and every later one ends in finish(), which deletes the output.
int32_t open_files(const char* srcFile, const char* dstFile, size_t inSize, size_t outSize,
                   Files& f) {
    f.src = open_file(srcFile, "rb");
    if (f.src == nullptr) return error::fail(kCannotOpen, kCannotOpenSourceText);
    f.in = allocate_bytes(inSize);
    f.out = allocate_bytes(outSize);
    if (f.in == nullptr || f.out == nullptr) return error::fail(kNoMemory, kMemoryAllocationFailedText);
    // Opening with "wb" empties a file already at this path, so an existing output is given up
    // from here on.
    f.dst = open_file(dstFile, "wb");
    if (f.dst == nullptr) return error::fail(kCannotCreate, kCannotCreateOutputText);
    return kOk;
}

// Frees the buffers and closes both files. A failed flush of the output turns success into a
// write error; after any failure the output is deleted.
int32_t finish(Files& f, const char* dstFile, int32_t result) {
    f.in.reset();
    f.out.reset();
    f.src.reset();
    // close_output stands first in the condition so that it runs whatever the result is. A result
    // that has already failed keeps its own code; only a success can become a write error here.
    if (!close_output(f.dst) && result == kOk) result = error::fail(kWriteError, kWriteErrorText);
    // Deleting comes after the close because Windows normally refuses to delete a file that is
    // still open.
    if (result != kOk) remove_file_utf8(dstFile);
    return result;
}

// A zstd call may take input and produce nothing yet, so an output of 0 bytes counts as written.
bool write_all(FILE* dst, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, dst) == size;
}

struct CompressionContextFree {
    void operator()(ZSTD_CCtx* context) const noexcept { ZSTD_freeCCtx(context); }
};
struct DecompressionContextFree {
    void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
};
struct HashStateFree {
    void operator()(XXH32_state_t* state) const noexcept { XXH32_freeState(state); }
};

// Turns the whole source into one frame: full reads go in with ZSTD_e_continue, and the first
// short read goes in with ZSTD_e_end. A 300000-byte file is read as 131072, 131072 and 37856
// bytes, the last of which ends the frame. A file of exactly 131072 bytes takes a second read of 0
// bytes to end it, and an empty file still gives a valid empty frame.
int32_t compress_stream(ZSTD_CCtx* cctx, Files& f) {
    bool last = false;
    while (!last) {
        const size_t read = std::fread(f.in.get(), 1, kCompressIn, f.src.get());
        // A short read means either the end of the file or an error. Without ferror, a failed read
        // would end the frame early and pass a cut-off file as complete.
        if (read < kCompressIn && std::ferror(f.src.get())) return error::fail(kReadError, kReadErrorText);
        last = read < kCompressIn;
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{f.in.get(), read, 0};
        bool done = false;
        while (!done) {
            ZSTD_outBuffer output{f.out.get(), kCompressOut, 0};
            const size_t remaining = ZSTD_compressStream2(cctx, &output, &input, mode);
            if (ZSTD_isError(remaining))
                return error::failf(kLibraryError, kCompressionErrorText, ZSTD_getErrorName(remaining));
            if (!write_all(f.dst.get(), f.out.get(), output.pos)) return error::fail(kWriteError, kWriteErrorText);
            // Before the last chunk it is enough that zstd has taken the input; it may hold output
            // back for later calls. With ZSTD_e_end the call must repeat, each time with an
            // emptied buffer, until it returns 0, or the end of the frame would be lost.
            done = last ? remaining == 0 : input.pos == input.size;
        }
    }
    return kOk;
}

// Feeds the source to zstd and keeps its last return value in hint: 0 once a frame is fully
// decoded and flushed, otherwise the suggested size of the next read. The same value sizes the
// reads and shows at the end whether the frame was complete.
int32_t decompress_stream(ZSTD_DCtx* dctx, Files& f) {
    // An empty source never enters the loop, so hint stays 0 and the result is an empty output.
    size_t hint = 0;
    size_t read = std::fread(f.in.get(), 1, kDecompressIn, f.src.get());
    while (read > 0) {
        ZSTD_inBuffer input{f.in.get(), read, 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output{f.out.get(), kDecompressOut, 0};
            const size_t ret = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(ret))
                return error::failf(kLibraryError, kDecompressionErrorText, ZSTD_getErrorName(ret));
            if (!write_all(f.dst.get(), f.out.get(), output.pos)) return error::fail(kWriteError, kWriteErrorText);
            hint = ret;
        }
        // The hint is only a suggestion and may exceed the buffer, hence the cap. A hint of 0
        // stops the reading at the end of the frame.
        const size_t want = hint < kDecompressIn ? hint : kDecompressIn;
        read = want == 0 ? 0 : std::fread(f.in.get(), 1, want, f.src.get());
    }
    // A failed read also leaves hint above 0, so this check has to come first to report it as a
    // read error and not as a cut-off frame.
    if (std::ferror(f.src.get())) return error::fail(kReadError, kReadErrorText);
    // The source ended inside a frame: what was written is not the whole content.
    if (hint != 0) return error::failf(kLibraryError, kDecompressionErrorText, kEndOfFrameText);
    return kOk;
}

}  // namespace
}  // namespace launcher::native::zstd

using namespace launcher::native;
using namespace launcher::native::zstd;

extern "C" {

int32_t zstd_compress_file(const char* srcFile, const char* dstFile, int32_t compressionLevel) {
    if (srcFile == nullptr || dstFile == nullptr) return error::fail(kInvalidPaths, kInvalidPathsText);
    // Out-of-range levels are clamped, not refused: -5 and 0 become 1, and 30 becomes 22.
    const int level = compressionLevel < kMinLevel   ? kMinLevel
                      : compressionLevel > kMaxLevel ? kMaxLevel
                                                     : compressionLevel;
    // The context is made before the files are opened, so a failure here leaves an existing output
    // untouched.
    const std::unique_ptr<ZSTD_CCtx, CompressionContextFree> cctx(ZSTD_createCCtx());
    if (cctx == nullptr) return error::fail(kNoContext, kNoCompressionContextText);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    Files f;
    if (const int32_t opened = open_files(srcFile, dstFile, kCompressIn, kCompressOut, f))
        return opened;
    return finish(f, dstFile, compress_stream(cctx.get(), f));
}

int32_t zstd_decompress_file(const char* srcFile, const char* dstFile) {
    if (srcFile == nullptr || dstFile == nullptr) return error::fail(kInvalidPaths, kInvalidPathsText);
    const std::unique_ptr<ZSTD_DCtx, DecompressionContextFree> dctx(ZSTD_createDCtx());
    if (dctx == nullptr) return error::fail(kNoContext, kNoDecompressionContextText);
    Files f;
    if (const int32_t opened = open_files(srcFile, dstFile, kDecompressIn, kDecompressOut, f))
        return opened;
    return finish(f, dstFile, decompress_stream(dctx.get(), f));
}

const char* zstd_get_last_error(void) { return error::text(); }

// Hashes the file in pieces with seed 0, which gives the same value as XXH32 over the whole
// content at once. outHash is written only on success.
int32_t xxhash32_file(const char* filePath, uint32_t* outHash) {
    if (filePath == nullptr || outHash == nullptr)
        return error::fail(kHashInvalidParameters, kInvalidParametersText);
    const file_ptr file = open_file(filePath, "rb");
    if (file == nullptr) return error::fail(kHashCannotOpen, kCannotOpenFileText);
    const heap_bytes buffer = allocate_bytes(kHashRead);
    if (buffer == nullptr) return error::fail(kHashNoMemory, kMemoryAllocationFailedText);
    const std::unique_ptr<XXH32_state_t, HashStateFree> state(XXH32_createState());
    if (state == nullptr) return error::fail(kHashNoState, kNoHashStateText);
    // A newly created state holds no defined value until it is reset.
    XXH32_reset(state.get(), 0);
    size_t read = 0;
    while ((read = std::fread(buffer.get(), 1, kHashRead, file.get())) > 0)
        XXH32_update(state.get(), buffer.get(), read);
    // A read error must not pass off the hash of a prefix as the file's.
    if (std::ferror(file.get()) != 0) return error::fail(kHashReadError, kReadErrorText);
    *outHash = XXH32_digest(state.get());
    return kOk;
}

// Null or empty data gives 0, whereas xxhash32_file gives an empty file the XXH32 of no bytes,
// which is not 0.
uint32_t xxhash32_buffer(const void* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    return XXH32(data, length, 0);
}

}  // extern "C"
