#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "launcher/domain/FileErrorType.h"

namespace launcher::domain {

// One game file that failed during the current update run.
class FileError {
public:
    FileError(std::string fileName, FileErrorType errorType, std::optional<int32_t> httpStatusCode = std::nullopt)
        : _fileName(std::move(fileName)), _errorType(errorType), _httpStatusCode(httpStatusCode) {}

    // The path relative to the game folder, as the patch list gives it.
    const std::string& FileName() const noexcept { return _fileName; }
    FileErrorType ErrorType() const noexcept { return _errorType; }
    // 404 with NotFoundAtServer; absent otherwise.
    const std::optional<int32_t>& HttpStatusCode() const noexcept { return _httpStatusCode; }

private:
    std::string _fileName;
    FileErrorType _errorType;
    std::optional<int32_t> _httpStatusCode;
};

}  // namespace launcher::domain
