/*
 * Passes file paths to the native delta patcher and hands back its result code, error text or
 * yes/no answer.
 */
#include "launcher/infrastructure/compression/HDiffPatchInterop.h"

#include "launcher/infrastructure/compression/NativeText.h"
#include "launcher_native.h"

namespace launcher::infrastructure::compression {

std::int32_t HDiffPatchInterop::hpatch_by_file(const std::string& oldFilePath,
                                               const std::string& diffFilePath,
                                               const std::string& newFilePath) {
    // The leading :: is required: without it the name would find this member instead of the native
    // function.
    return ::hpatch_by_file(NativeText::Path(oldFilePath), NativeText::Path(diffFilePath),
                            NativeText::Path(newFilePath));
}

const char* HDiffPatchInterop::hpatch_get_last_error() noexcept { return ::hpatch_get_last_error(); }

// An answer of 0x100 therefore gives false, and 0x101 gives true.
bool HDiffPatchInterop::hpatch_is_diff_file(const std::string& diffFilePath) {
    // Only the lowest byte of the native answer counts.
    return (::hpatch_is_diff_file(NativeText::Path(diffFilePath)) & 0xFF) != 0;
}

}  // namespace launcher::infrastructure::compression
