#pragma once
// Argument and result conversions shared by the bindings to the native codec library.
#include <string>

namespace launcher::infrastructure::compression {

class NativeText {
public:
    NativeText() = delete;

    // The path as the native library takes it (NUL-terminated UTF-8). A path with an
    // embedded NUL would silently name a different, shorter path; it is passed as null,
    // which the native side treats as a file it cannot open.
    static const char* Path(const std::string& path) noexcept;

    // A copy of a borrowed native error text; null gives the empty text, invalid UTF-8
    // becomes U+FFFD.
    static std::string Copy(const char* text);
};

}  // namespace launcher::infrastructure::compression
