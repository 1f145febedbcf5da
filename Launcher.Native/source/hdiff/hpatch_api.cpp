// The delta module's entry points.
#include <cstdlib>
#include <exception>
#include <vector>

#include "hdiff/diff_header.h"
#include "hdiff/hdiff_creator.h"
#include "hdiff/hpatch_error.h"
#include "hdiff/hpatch_file_input.h"
#include "hdiff/hpatch_file_output.h"
#include "hdiff/hpatch_patcher.h"
#include "hdiff/lzma_compress_plugin.h"
#include "hdiff/lzma_decompress_plugin.h"
#include "launcher_native.h"
#include "native_file.h"

namespace launcher::native::hdiff {
namespace {

// A whole file of 1 to 4,294,967,295 bytes, or nothing.
bool read_whole_file(const char* path, std::vector<uint8_t>& data) {
    FILE* file = open_file_utf8(path, "rb");
    if (file == nullptr) return false;
    bool ok = false;
    const long long length = native_file_length(file);
    if (length >= 1 && length <= 4294967295LL) {
        try {
            data.resize(static_cast<size_t>(length));
            ok = std::fread(data.data(), 1, data.size(), file) == data.size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::fclose(file);
    if (!ok) std::vector<uint8_t>().swap(data);
    return ok;
}

bool write_whole_file(const char* path, const std::vector<uint8_t>& data) {
    FILE* file = open_file_utf8(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const bool closed = native_close_output(file) == 0;
    return written && closed;
}

}  // namespace
}  // namespace launcher::native::hdiff

using namespace launcher::native::hdiff;

extern "C" int32_t hpatch_by_file(const char* oldFilePath, const char* diffFilePath,
                                  const char* newFilePath) {
    hpatch_file_input oldFile;
    if (!oldFile.open(oldFilePath)) {
        set_error("Failed to open old file");
        return -1;
    }
    hpatch_file_input diffFile;
    if (!diffFile.open(diffFilePath)) {
        set_error("Failed to open diff file");
        return -2;
    }
    diff_header header;
    if (!read_diff_header(diffFile, header)) {
        set_error("Failed to read diff info - not a valid HDiffPatch file");
        return -3;
    }
    if (oldFile.size() != header.oldSize) {
        set_error("Old file size mismatch");
        return -4;
    }
    hpatch_file_output newFile;
    if (!newFile.create(newFilePath, header.newSize)) {
        set_error("Failed to create new file");
        return -5;
    }
    const uint64_t cacheSize = patch_cache_size(oldFile.size());
    auto* cache = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cacheSize)));
    if (cache == nullptr) {
        newFile.close();
        set_error("Failed to allocate cache memory");
        return -6;
    }
    bool ok = patch_with_cache(oldFile, diffFile, header, newFile, lzma_decompress_plugin, cache,
                               static_cast<size_t>(cacheSize));
    std::free(cache);
    // A write that fails only at the final flush is still a failed patch.
    ok = newFile.close() && ok;
    if (!ok) {
        set_error("Patch operation failed");
        return -7;
    }
    clear_error();
    return 0;
}

extern "C" int32_t hpatch_is_diff_file(const char* diffFilePath) {
    hpatch_file_input file;
    if (!file.open(diffFilePath)) return 0;
    return file.size() >= 16 ? 1 : 0;
}

extern "C" const char* hpatch_get_last_error(void) { return last_error(); }

extern "C" int32_t hdiff_create_diff(const char* oldFilePath, const char* newFilePath,
                                     const char* diffFilePath) {
    if (oldFilePath == nullptr || newFilePath == nullptr || diffFilePath == nullptr) {
        set_error("Invalid file paths");
        return -1;
    }
    try {
        std::vector<uint8_t> oldData;
        if (!read_whole_file(oldFilePath, oldData)) {
            set_error("Failed to read old file into memory");
            return -2;
        }
        std::vector<uint8_t> newData;
        if (!read_whole_file(newFilePath, newData)) {
            set_error("Failed to read new file into memory");
            return -3;
        }
        std::vector<uint8_t> diff;
        create_compressed_diff(newData.data(), newData.size(), oldData.data(), oldData.size(), diff,
                               &lzma_compress_plugin);
        std::vector<uint8_t>().swap(oldData);
        std::vector<uint8_t>().swap(newData);
        if (!write_whole_file(diffFilePath, diff)) {
            set_error("Failed to write patch file");
            return -4;
        }
    } catch (const std::exception& e) {
        set_error(e.what());
        return -5;
    } catch (...) {
        set_error("Diff creation failed with unknown exception");
        return -5;
    }
    clear_error();
    return 0;
}
