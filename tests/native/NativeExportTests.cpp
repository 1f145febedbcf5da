/*
 * Checks which native functions the running test program exposes: the public ones must be in its
 * dynamic symbol table, the internal ones must not, though they stay linked in. One test compares
 * the native part of the table with the expected set, the other looks names up with dlsym.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <set>
#include <string>

#include "blowfish.h"
#include "launcher_native.h"
#include "support/DynamicSymbols.h"

namespace {

// Compared as a whole set, so adding or removing a public function needs the same change here.
const std::set<std::string> kExported = {
    "lzma_compress_file", "lzma_decompress_file", "lzma_get_uncompressed_size",
    "lzma_get_last_error", "zstd_compress_file", "zstd_decompress_file", "zstd_get_last_error",
    "xxhash32_file", "xxhash32_buffer", "hpatch_by_file", "hpatch_is_diff_file",
    "hpatch_get_last_error", "hdiff_create_diff"};
const char* const kInternal[] = {"blowfish_init", "blowfish_set_padding", "blowfish_encrypt",
                                 "blowfish_decrypt", "blowfish_free", "open_file_utf8",
                                 "remove_file_utf8", "native_format_error", "LzmaEnc_Encode",
                                 "LzmaDec_DecodeToDic"};

TEST(NativeExportTest, DynamicSymbolTableHoldsExactlyThePublicFunctions) {
    // The test program itself: /proc/self/exe inside the pipe would be nm.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(launcher::tests::NativeDynamicSymbols(self), kExported);
}

TEST(NativeExportTest, LookupFromTheRunningProgram) {
    // A null name gives a handle for the main program, so dlsym finds its functions only if they
    // are in the dynamic table.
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
