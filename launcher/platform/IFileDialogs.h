#pragma once
// Modal open and save dialogs owned by the main window. The window thread keeps taking events
// while a dialog is open.
#include <string>
#include <vector>

#include "launcher/platform/FileDialogFilter.h"

namespace launcher::platform {

struct FileDialogOptions {
    // Empty: the desktop's default title.
    std::string Title;
    std::vector<FileDialogFilter> Filters;
    // Save dialogs: the name proposed in the name field.
    std::string ProposedName;
};

struct FileDialogResult {
    enum class Outcome { Chosen, Cancelled, Failed };
    Outcome Kind = Outcome::Cancelled;
    // Chosen: the absolute path.
    std::string Path;
    // Failed: why.
    std::string Reason;
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    virtual FileDialogResult ShowOpen(const FileDialogOptions& options) = 0;
    // Asks before replacing an existing file.
    virtual FileDialogResult ShowSave(const FileDialogOptions& options) = 0;
};

}  // namespace launcher::platform
