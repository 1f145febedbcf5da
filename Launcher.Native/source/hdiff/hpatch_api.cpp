// The delta module's entry points.
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "hdiff/cover_search.h"
#include "hdiff/diff_header.h"
#include "hdiff/hdiff_creator.h"
#include "hdiff/hpatch_error.h"
#include "hdiff/hpatch_file_input.h"
#include "hdiff/hpatch_file_output.h"
#include "hdiff/hpatch_patcher.h"
#include "hdiff/lzma_compress_plugin.h"
#include "hdiff/lzma_decompress_plugin.h"
#include "hdiff/suffix_index.h"
#include "launcher_native.h"
#include "native_file.h"

namespace launcher::native::hdiff {
namespace {

// A whole file of 1 to 4,294,967,295 bytes, or nothing.
bool read_whole_file(const char* path, std::vector<uint8_t>& data) {
    const file_ptr file = open_file(path, "rb");
    if (file == nullptr) return false;
    bool ok = false;
    const long long length = native_file_length(file.get());
    // The upper bound is 2^32 - 1, which keeps old under the 4 GiB limit of the diff creator. An
    // empty file is refused as well, so both sides of a diff made through hdiff_create_diff have
    // at least one byte.
    if (length >= 1 && length <= 4294967295LL) {
        try {
            data.resize(static_cast<size_t>(length));
            ok = std::fread(data.data(), 1, data.size(), file.get()) == data.size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // Swapping with an empty vector gives the memory back at once, which clear() need not do.
    if (!ok) std::vector<uint8_t>().swap(data);
    return ok;
}

bool write_whole_file(const char* path, const std::vector<uint8_t>& data) {
    file_ptr file = open_file(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    // The file is closed even after a short write, and both results count, because buffered bytes
    // may fail only when they are flushed at closing.
    const bool closed = close_output(file);
    return written && closed;
}

}  // namespace
}  // namespace launcher::native::hdiff

using namespace launcher::native;
using namespace launcher::native::hdiff;

extern "C" int32_t hpatch_by_file(const char* oldFilePath, const char* diffFilePath,
                                  const char* newFilePath) {
    hpatch_file_input oldFile;
    if (!oldFile.open(oldFilePath)) return error::fail(kOpenOldFailed, kOpenOldFailedText);
    hpatch_file_input diffFile;
    if (!diffFile.open(diffFilePath)) return error::fail(kOpenDiffFailed, kOpenDiffFailedText);
    diff_header header;
    if (!read_diff_header(diffFile, header)) return error::fail(kInvalidDiff, kInvalidDiffText);
    if (oldFile.size() != header.oldSize)
        return error::fail(kOldSizeMismatch, kOldSizeMismatchText);
    // Creating the file empties whatever stood at that path, so the header and the size of old are
    // checked before this step.
    hpatch_file_output newFile;
    if (!newFile.create(newFilePath, header.newSize))
        return error::fail(kCreateNewFailed, kCreateNewFailedText);
    // The cache grows with old up to a fixed maximum, so memory use stays bounded however large
    // old is.
    const uint64_t cacheSize = patch_cache_size(oldFile.size());
    heap_bytes cache = allocate_bytes(static_cast<size_t>(cacheSize));
    if (cache == nullptr) {
        newFile.close();
        return error::fail(kCacheAllocationFailed, kCacheAllocationFailedText);
    }
    bool ok = patch_with_cache(oldFile, diffFile, header, newFile, lzma_decompress_plugin,
                               cache.get(), static_cast<size_t>(cacheSize));
    cache.reset();
    // A write that fails only at the final flush is still a failed patch.
    ok = newFile.close() && ok;
    if (!ok) return error::fail(kPatchFailed, kPatchFailedText);
    error::clear();
    return kOk;
}

// Answers from the size alone: a file of 15 bytes gives 0 and one of 16 gives 1, without reading
// its contents. The error text is not set here.
extern "C" int32_t hpatch_is_diff_file(const char* diffFilePath) {
    hpatch_file_input file;
    if (!file.open(diffFilePath)) return 0;
    return file.size() >= 16 ? 1 : 0;
}

extern "C" const char* hpatch_get_last_error(void) { return error::text(); }

extern "C" int32_t hdiff_create_diff(const char* oldFilePath, const char* newFilePath,
                                     const char* diffFilePath) {
    if (oldFilePath == nullptr || newFilePath == nullptr || diffFilePath == nullptr)
        return error::fail(kCreateInvalidPaths, kInvalidPathsText);
    // Everything that allocates or searches runs inside this try, since no exception may cross the
    // extern "C" boundary.
    try {
        std::vector<uint8_t> oldData;
        if (!read_whole_file(oldFilePath, oldData))
            return error::fail(kReadOldFailed, kReadOldFailedText);
        // Old's index is built before new is read, and each buffer goes as soon as the steps
        // after it no longer need it: the index is the largest of them.
        std::vector<uint8_t> newData;
        std::vector<cover> covers;
        {
            // The block limits the life of the index: returning early or leaving the block frees
            // it, and it is gone before the parts are laid out.
            const suffix_index index(oldData.data(), oldData.size());
            if (!read_whole_file(newFilePath, newData))
                return error::fail(kReadNewFailed, kReadNewFailedText);
            covers = cover_search(index, newData.data(), newData.size(), oldData.data(), oldData.size()).run(0);
        }
        diff_parts parts = make_diff_parts(covers, newData.data(), newData.size(), oldData.data(), oldData.size());
        std::vector<cover>().swap(covers);
        // The parts keep their bytes in vectors of their own, so old and new can both go before
        // compression asks for its memory.
        std::vector<uint8_t>().swap(oldData);
        std::vector<uint8_t>().swap(newData);
        std::vector<uint8_t> diff;
        write_compressed_diff(std::move(parts), diff, &lzma_compress_plugin);
        if (!write_whole_file(diffFilePath, diff))
            return error::fail(kWriteDiffFailed, kWriteDiffFailedText);
    } catch (const std::exception& e) {
        // A std::bad_alloc from the index, the search or the compression ends here; one from
        // read_whole_file does not, since that function turns it into false.
        return error::fail(kCreateFailed, e.what());
    } catch (...) {
        return error::fail(kCreateFailed, kUnknownExceptionText);
    }
    error::clear();
    return kOk;
}
