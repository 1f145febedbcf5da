#pragma once
// The simple case folding table (generated into CaseFoldingTable.cpp).
#include <cstddef>

namespace launcher::core::detail {

struct CaseFoldingPair {
    char32_t from;
    char32_t to;
};

extern const CaseFoldingPair kCaseFoldingTable[];
extern const size_t kCaseFoldingTableSize;

}  // namespace launcher::core::detail
