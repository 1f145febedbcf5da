// Game-relative paths come from patch lists and pages: whatever ResolveInside accepts must stay
// under the root, with no ".." part and no NUL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/infrastructure/utils/FileSystemUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using launcher::infrastructure::utils::FileSystemUtils;
    static const std::filesystem::path root = "/nonexistent-fuzz-root/game";
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto resolved = FileSystemUtils::TryResolveInside(root, text);
    if (!resolved) return 0;
    auto r = root.begin();
    auto p = resolved->begin();
    for (; r != root.end(); ++r, ++p)
        if (p == resolved->end() || *r != *p) std::abort();
    if (p == resolved->end()) std::abort();  // the root itself
    for (; p != resolved->end(); ++p) {
        if (*p == ".." || *p == "." || p->empty()) std::abort();
        if (p->string().find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
