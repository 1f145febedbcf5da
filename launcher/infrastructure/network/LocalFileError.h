#pragma once
#include <string>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::network {

// A failure of the local destination (folder, file, write, flush), with its errno (ENOSPC or
// EDQUOT for a full disk). Not a mirror failure: the failover loop passes it to the caller
// without blocking a host, as every other mirror would fail the same way.
class LocalFileError : public core::IoError {
public:
    using core::IoError::IoError;

    bool IsDiskFull() const noexcept;
};

}  // namespace launcher::infrastructure::network
