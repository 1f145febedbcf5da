#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "blowfish.h"
#include "launcher_native.h"

namespace {

const std::set<std::string> kExported = {
    "lzma_compress_file", "lzma_decompress_file", "lzma_get_uncompressed_size",
    "lzma_get_last_error", "zstd_compress_file", "zstd_decompress_file", "zstd_get_last_error",
    "xxhash32_file", "xxhash32_buffer", "hpatch_by_file", "hpatch_is_diff_file",
    "hpatch_get_last_error", "hdiff_create_diff"};
const char* const kInternal[] = {"blowfish_init", "blowfish_set_padding", "blowfish_encrypt",
                                 "blowfish_decrypt", "blowfish_free", "open_file_utf8",
                                 "remove_file_utf8", "native_format_error", "LzmaEnc_Encode",
                                 "LzmaDec_DecodeToDic"};

// Names that belong to the native library or the LZMA SDK compiled into it.
bool IsNativeName(const std::string& name) {
    for (const char* prefix : {"lzma_", "zstd_", "xxhash32_", "hpatch_", "hdiff_", "blowfish_",
                               "native_", "open_file_utf8", "remove_file_utf8", "Lzma",
                               "MatchFinder", "Lz"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(NativeExportTest, DynamicSymbolTableHoldsExactlyThePublicFunctions) {
    // The test program itself: /proc/self/exe inside the pipe would be nm.
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(ec);
    FILE* nm = popen(("nm -D --defined-only '" + self + "' 2>&1").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> found;
    char line[1024];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t space = text.rfind(' ');
        const std::string name = space == std::string::npos ? text : text.substr(space + 1);
        if (IsNativeName(name)) found.insert(name);
    }
    ASSERT_EQ(pclose(nm), 0) << "nm -D failed (binutils missing?)";
    EXPECT_EQ(found, kExported);
}

TEST(NativeExportTest, LookupFromTheRunningProgram) {
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    for (const auto& name : kExported) EXPECT_NE(dlsym(self, name.c_str()), nullptr) << name;
    for (const char* name : kInternal) EXPECT_EQ(dlsym(self, name), nullptr) << name;
    dlclose(self);
    // The internal functions are still linked in and callable directly.
    const uint8_t key[1] = {1};
    blowfish_ctx* c = blowfish_init(key, 1);
    EXPECT_NE(c, nullptr);
    blowfish_free(c);
}

}  // namespace
