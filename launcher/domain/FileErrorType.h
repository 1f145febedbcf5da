#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// Why one game file failed during an update run.
enum class FileErrorType : int32_t {
    CorruptedArchive = 0,  // the downloaded archive's hash is wrong
    NotFoundAtServer = 1,  // the mirror answered 404
    CorruptedFile = 2,     // the unpacked or patched file's hash is wrong
};

// The member name as the page receives it; a value outside the members gives its number.
inline std::string FileErrorTypeName(FileErrorType value) {
    switch (value) {
        case FileErrorType::CorruptedArchive: return "CorruptedArchive";
        case FileErrorType::NotFoundAtServer: return "NotFoundAtServer";
        case FileErrorType::CorruptedFile: return "CorruptedFile";
    }
    return std::to_string(static_cast<int32_t>(value));
}

}  // namespace launcher::domain
