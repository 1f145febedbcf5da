#pragma once
#include <string>
#include <utility>

namespace launcher::domain {

// A write in the download-and-unpack phase failed for lack of space.
class DiskSpaceErrorEventArgs {
public:
    DiskSpaceErrorEventArgs(std::string errorMessage, std::string fileName, std::string drivePath)
        : _errorMessage(std::move(errorMessage)), _fileName(std::move(fileName)), _drivePath(std::move(drivePath)) {}

    const std::string& ErrorMessage() const noexcept { return _errorMessage; }
    // What was being written; the engine passes "download/unpack".
    const std::string& FileName() const noexcept { return _fileName; }
    const std::string& DrivePath() const noexcept { return _drivePath; }

private:
    std::string _errorMessage;
    std::string _fileName;
    std::string _drivePath;
};

}  // namespace launcher::domain
