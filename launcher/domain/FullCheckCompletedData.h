#pragma once

namespace launcher::domain {

// The result of a full check.
struct FullCheckCompletedData {
    bool Success = false;                         // "success"
};

}  // namespace launcher::domain
