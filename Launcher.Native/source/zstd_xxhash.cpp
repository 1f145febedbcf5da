// Zstandard files (one frame per file) and XXH32 of files and buffers.
#include "launcher_native.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <xxhash.h>
#include <zstd.h>

#include "native_file.h"

namespace {

constexpr size_t kErrorCapacity = 256;
thread_local char zstd_last_error[kErrorCapacity];

constexpr size_t kCompressIn = 131072;
constexpr size_t kCompressOut = 131591;
constexpr size_t kDecompressIn = 131075;
constexpr size_t kDecompressOut = 131072;
constexpr size_t kHashRead = 1024 * 1024;
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 22;

#define SET_ERROR(...) native_format_error(zstd_last_error, kErrorCapacity, __VA_ARGS__)

enum : int32_t {
    kInvalidPaths = -1,
    kCannotOpen = -2,
    kCannotCreate = -3,
    kNoMemory = -4,
    kNoContext = -5,
    kLibraryError = -6,
    kWriteError = -7,
    kReadError = -8,
};

struct Files {
    FILE* src = nullptr;
    FILE* dst = nullptr;
    void* in = nullptr;
    void* out = nullptr;
};

// Frees the buffers and closes both files; the output stays as it is.
void release(Files& f) {
    std::free(f.in);
    std::free(f.out);
    std::fclose(f.src);
    std::fclose(f.dst);
}

// Opens both files and takes both buffers; on failure everything taken is released.
int32_t open_files(const char* srcFile, const char* dstFile, size_t inSize, size_t outSize,
                   Files& f) {
    if (srcFile == nullptr || dstFile == nullptr) {
        SET_ERROR("Invalid file paths");
        return kInvalidPaths;
    }
    f.src = open_file_utf8(srcFile, "rb");
    if (f.src == nullptr) {
        SET_ERROR("Cannot open source file");
        return kCannotOpen;
    }
    f.dst = open_file_utf8(dstFile, "wb");
    if (f.dst == nullptr) {
        std::fclose(f.src);
        SET_ERROR("Cannot create output file");
        return kCannotCreate;
    }
    f.in = std::malloc(inSize);
    f.out = std::malloc(outSize);
    if (f.in == nullptr || f.out == nullptr) {
        release(f);
        SET_ERROR("Memory allocation failed");
        return kNoMemory;
    }
    return 0;
}

// Frees the buffers and closes both files. A failed flush of the output turns success into a
// write error; after any failure the output is deleted.
int32_t finish(Files& f, const char* dstFile, int32_t result) {
    std::free(f.in);
    std::free(f.out);
    std::fclose(f.src);
    if (native_close_output(f.dst) != 0 && result == 0) {
        SET_ERROR("Write error");
        result = kWriteError;
    }
    if (result != 0) remove_file_utf8(dstFile);
    return result;
}

bool write_all(FILE* dst, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, dst) == size;
}

}  // namespace

extern "C" {

int32_t zstd_compress_file(const char* srcFile, const char* dstFile, int32_t compressionLevel) {
    Files f;
    if (const int32_t opened = open_files(srcFile, dstFile, kCompressIn, kCompressOut, f))
        return opened;
    const int level = compressionLevel < kMinLevel   ? kMinLevel
                      : compressionLevel > kMaxLevel ? kMaxLevel
                                                     : compressionLevel;
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (cctx == nullptr) {
        release(f);
        SET_ERROR("Failed to create compression context");
        return kNoContext;
    }
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);

    int32_t result = 0;
    bool last = false;
    while (!last && result == 0) {
        const size_t read = std::fread(f.in, 1, kCompressIn, f.src);
        if (read < kCompressIn && std::ferror(f.src)) {
            SET_ERROR("Read error");
            result = kReadError;
            break;
        }
        last = read < kCompressIn;
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{f.in, read, 0};
        bool done = false;
        while (!done) {
            ZSTD_outBuffer output{f.out, kCompressOut, 0};
            const size_t remaining = ZSTD_compressStream2(cctx, &output, &input, mode);
            if (ZSTD_isError(remaining)) {
                SET_ERROR("Compression error: %s", ZSTD_getErrorName(remaining));
                result = kLibraryError;
                break;
            }
            if (!write_all(f.dst, f.out, output.pos)) {
                SET_ERROR("Write error");
                result = kWriteError;
                break;
            }
            done = last ? remaining == 0 : input.pos == input.size;
        }
    }
    ZSTD_freeCCtx(cctx);
    return finish(f, dstFile, result);
}

int32_t zstd_decompress_file(const char* srcFile, const char* dstFile) {
    Files f;
    if (const int32_t opened = open_files(srcFile, dstFile, kDecompressIn, kDecompressOut, f))
        return opened;
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    if (dctx == nullptr) {
        release(f);
        SET_ERROR("Failed to create decompression context");
        return kNoContext;
    }

    int32_t result = 0;
    size_t hint = 0;
    size_t read = std::fread(f.in, 1, kDecompressIn, f.src);
    while (read > 0 && result == 0) {
        ZSTD_inBuffer input{f.in, read, 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output{f.out, kDecompressOut, 0};
            const size_t ret = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(ret)) {
                SET_ERROR("Decompression error: %s", ZSTD_getErrorName(ret));
                result = kLibraryError;
                break;
            }
            if (!write_all(f.dst, f.out, output.pos)) {
                SET_ERROR("Write error");
                result = kWriteError;
                break;
            }
            hint = ret;
        }
        if (result != 0) break;
        const size_t want = hint < kDecompressIn ? hint : kDecompressIn;
        read = want == 0 ? 0 : std::fread(f.in, 1, want, f.src);
    }
    if (result == 0 && std::ferror(f.src)) {
        SET_ERROR("Read error");
        result = kReadError;
    } else if (result == 0 && hint != 0) {
        // The source ended inside a frame: what was written is not the whole content.
        SET_ERROR("Decompression error: %s", "Unexpected end of frame");
        result = kLibraryError;
    }
    ZSTD_freeDCtx(dctx);
    return finish(f, dstFile, result);
}

const char* zstd_get_last_error(void) { return zstd_last_error; }

int32_t xxhash32_file(const char* filePath, uint32_t* outHash) {
    if (filePath == nullptr || outHash == nullptr) {
        SET_ERROR("Invalid parameters");
        return -1;
    }
    FILE* file = open_file_utf8(filePath, "rb");
    if (file == nullptr) {
        SET_ERROR("Cannot open file");
        return -2;
    }
    void* buffer = std::malloc(kHashRead);
    if (buffer == nullptr) {
        std::fclose(file);
        SET_ERROR("Memory allocation failed");
        return -3;
    }
    XXH32_state_t* state = XXH32_createState();
    if (state == nullptr) {
        std::free(buffer);
        std::fclose(file);
        SET_ERROR("Failed to create xxHash state");
        return -4;
    }
    XXH32_reset(state, 0);
    size_t read = 0;
    while ((read = std::fread(buffer, 1, kHashRead, file)) > 0) XXH32_update(state, buffer, read);
    // A read error must not pass off the hash of a prefix as the file's.
    const bool failed = std::ferror(file) != 0;
    const uint32_t hash = XXH32_digest(state);
    XXH32_freeState(state);
    std::free(buffer);
    std::fclose(file);
    if (failed) {
        SET_ERROR("Read error");
        return -5;
    }
    *outHash = hash;
    return 0;
}

uint32_t xxhash32_buffer(const void* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    return XXH32(data, length, 0);
}

}  // extern "C"
