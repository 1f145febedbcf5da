#pragma once
// The delta patcher as the providers use it: every failure becomes a false result.
#include <string>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::compression {

class HDiffPatchNative {
public:
    // Blocking. True when the new file was written. Raises OperationCanceled, before touching
    // anything, when the token is already cancelled; once the native patch runs it is not
    // interrupted. A new file that the patcher left partly written is deleted.
    bool ApplyPatchAsync(const std::string& oldFilePath, const std::string& diffFilePath,
                         const std::string& newFilePath,
                         const core::CancellationToken& cancellationToken = {}) const;

    bool IsDiffFileValid(const std::string& diffFilePath) const;
};

}  // namespace launcher::infrastructure::compression
