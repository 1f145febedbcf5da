#pragma once
#include <cstdint>

namespace launcher::domain {

// Counts of missing and damaged files.
struct UpdateCheckResultData {
    int32_t Missing = 0;                          // "missing"
    int32_t Corrupted = 0;                        // "corrupted"
};

}  // namespace launcher::domain
