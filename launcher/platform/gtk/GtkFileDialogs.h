#pragma once
#include <functional>

#include "launcher/platform/IFileDialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace launcher::platform::gtk {

// The desktop's native file chooser (a portal where one runs). One dialog at a time: a second
// request while one is open fails instead of stacking dialogs.
class GtkFileDialogs final : public IFileDialogs {
public:
    explicit GtkFileDialogs(std::function<GtkWindow*()> owner = nullptr) : _owner(std::move(owner)) {}
    FileDialogResult ShowOpen(const FileDialogOptions& options) override;
    FileDialogResult ShowSave(const FileDialogOptions& options) override;

private:
    FileDialogResult Run(const FileDialogOptions& options, bool save);

    std::function<GtkWindow*()> _owner;
    bool _open = false;
};

}  // namespace launcher::platform::gtk
