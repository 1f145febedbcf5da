/*
 * Runs nm on a program and gathers the defined dynamic symbols that begin with one of a fixed list
 * of prefixes. Each output line is cut down to its name, filtered and put in a set, so the result
 * is sorted and free of duplicates.
 */
#include "support/DynamicSymbols.h"

#include <cstdio>
#include <stdexcept>

namespace launcher::tests {
namespace {

// Names that belong to the native library or the LZMA SDK compiled into it.
bool IsNativeName(const std::string& name) {
    for (const char* prefix : {"lzma_", "zstd_", "xxhash32_", "hpatch_", "hdiff_", "blowfish_", "native_",
                               "open_file_utf8", "remove_file_utf8", "Lzma", "MatchFinder", "Lz"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

std::set<std::string> NativeDynamicSymbols(const std::filesystem::path& program) {
    FILE* nm = popen(("nm -D --defined-only '" + program.string() + "' 2>&1").c_str(), "r");
    if (nm == nullptr) throw std::runtime_error("cannot run nm");
    std::set<std::string> found;
    char line[1024];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The name is the last column: "0000000000001139 T lzma_code" gives "lzma_code". A line
        // without a space is taken whole.
        const size_t space = text.rfind(' ');
        const std::string name = space == std::string::npos ? text : text.substr(space + 1);
        if (IsNativeName(name)) found.insert(name);
    }
    // The exit status is known only after the output has been read to its end.
    if (pclose(nm) != 0) throw std::runtime_error("nm -D failed (binutils missing?)");
    return found;
}

}  // namespace launcher::tests
