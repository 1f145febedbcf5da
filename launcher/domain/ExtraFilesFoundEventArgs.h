#pragma once
#include <string>
#include <utility>
#include <vector>

namespace launcher::domain {

// Files that a full check found in the game folder and the patch list does not name.
class ExtraFilesFoundEventArgs {
public:
    explicit ExtraFilesFoundEventArgs(std::vector<std::string> files) : _files(std::move(files)) {}

    // Paths relative to the game folder, folders joined with backslashes; never empty when raised.
    const std::vector<std::string>& Files() const noexcept { return _files; }

private:
    std::vector<std::string> _files;
};

}  // namespace launcher::domain
