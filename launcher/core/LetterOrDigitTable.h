#pragma once
// The letters and decimal digits of Unicode (generated into LetterOrDigitTable.cpp).
#include <cstddef>

namespace launcher::core::detail {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

extern const CodePointRange kLetterOrDigitTable[];
extern const size_t kLetterOrDigitTableSize;

}  // namespace launcher::core::detail
