#pragma once
#include <filesystem>
#include <set>
#include <string>

namespace launcher::tests {

// The names a program defines in its dynamic symbol table (nm -D --defined-only), those that
// begin with one of the native library's prefixes. Raises std::runtime_error when nm fails.
std::set<std::string> NativeDynamicSymbols(const std::filesystem::path& program);

}  // namespace launcher::tests
