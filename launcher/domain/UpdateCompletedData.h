#pragma once

namespace launcher::domain {

// The result of an update run.
struct UpdateCompletedData {
    bool Success = false;                         // "success"
};

}  // namespace launcher::domain
