/*
 * Converts paths and error texts at the border to the native codec library.
 */
#include "launcher/infrastructure/compression/NativeText.h"

#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::compression {

const char* NativeText::Path(const std::string& path) noexcept {
    if (path.find('\0') != std::string::npos) return nullptr;
    // The pointer borrows from path and is valid only while that string lives unchanged.
    return path.c_str();
}

std::string NativeText::Copy(const char* text) {
    if (text == nullptr) return {};
    return core::Utf8::Sanitize(text);
}

}  // namespace launcher::infrastructure::compression
