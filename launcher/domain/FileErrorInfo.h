#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace launcher::domain {

// One failed file inside "file-errors-detected".
struct FileErrorInfo {
    std::string FileName{};                       // "fileName"
    std::string ErrorType{};                      // "errorType": the FileErrorType member's name
    std::optional<int32_t> HttpStatusCode{};      // "httpStatusCode"
};

}  // namespace launcher::domain
