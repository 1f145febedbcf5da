#pragma once
#include <string>
#include <utility>
#include <vector>

#include "launcher/domain/FileError.h"

namespace launcher::domain {

// A run ended with files in error.
class FileErrorsDetectedEventArgs {
public:
    FileErrorsDetectedEventArgs(std::vector<FileError> fileErrors, std::string message)
        : _fileErrors(std::move(fileErrors)), _message(std::move(message)) {}

    // A copy of the run's errors in the order recorded; never empty when raised.
    const std::vector<FileError>& FileErrors() const noexcept { return _fileErrors; }
    const std::string& Message() const noexcept { return _message; }

    // The summary: the count followed by the fixed sentence.
    static std::string SummaryFor(size_t count) {
        return std::to_string(count) +
               " file(s) had errors during download. Please run a full check to re-download them.";
    }

private:
    std::vector<FileError> _fileErrors;
    std::string _message;
};

}  // namespace launcher::domain
