// Decodes arbitrary bytes: the result must be valid UTF-8, valid input must come back
// unchanged, and every conversion must agree with the sanitised text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/core/CaseFolding.h"
#include "launcher/core/Utf8.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher::core;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string sanitized = Utf8::Sanitize(input);
    Check(Utf8::IsValid(sanitized));
    Check(Utf8::Sanitize(sanitized) == sanitized);
    if (Utf8::IsValid(input)) Check(sanitized == input);

    Check(Utf8::FromUtf16(Utf8::ToUtf16(input)) == sanitized);
    Check(Utf8::FromUtf32(Utf8::ToUtf32(input)) == sanitized);
    Check(Utf8::FromUtf16Le(Utf8::ToUtf16Le(input)) == sanitized);
    Check(Utf8::FromUtf16Be(Utf8::ToUtf16Be(input)) == sanitized);

    // The same bytes read as UTF-16 always give valid UTF-8.
    Check(Utf8::IsValid(Utf8::FromUtf16Le(input)));
    Check(Utf8::IsValid(Utf8::FromUtf16Be(input)));

    const std::string folded = CaseFolding::Fold(sanitized);
    Check(Utf8::IsValid(folded));
    Check(CaseFolding::Fold(folded) == folded);
    Check(CaseFolding::EqualsIgnoreCase(input, CaseFolding::Fold(input)));
    return 0;
}
