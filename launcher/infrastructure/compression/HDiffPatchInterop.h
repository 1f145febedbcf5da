#pragma once
// Bindings to the native delta-patch entry points.
#include <cstdint>
#include <string>

namespace launcher::infrastructure::compression {

class HDiffPatchInterop {
public:
    HDiffPatchInterop() = delete;

    // 0 when the new file was written.
    static std::int32_t hpatch_by_file(const std::string& oldFilePath, const std::string& diffFilePath,
                                       const std::string& newFilePath);
    // The calling thread's borrowed text: copy it, never free it.
    static const char* hpatch_get_last_error() noexcept;
    static bool hpatch_is_diff_file(const std::string& diffFilePath);

private:
    [[maybe_unused]] static constexpr const char* LibraryName = "hdiffpatch";
};

}  // namespace launcher::infrastructure::compression
