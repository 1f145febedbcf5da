#pragma once
#include <functional>

#include "launcher/platform/IMessageBox.h"

typedef struct _GtkWindow GtkWindow;

namespace launcher::platform::gtk {

class GtkMessageBox final : public IMessageBox {
public:
    // owner: the window the box belongs to, asked at each call (nullptr: none).
    explicit GtkMessageBox(std::function<GtkWindow*()> owner = nullptr) : _owner(std::move(owner)) {}
    void Show(std::string_view text, std::string_view title, MessageBoxIcon icon) override;
    bool AskYesNo(std::string_view text, std::string_view title, MessageBoxIcon icon) override;

private:
    // The dialog's answer (a GtkResponseType).
    int Run(std::string_view text, std::string_view title, MessageBoxIcon icon, bool question);

    std::function<GtkWindow*()> _owner;
};

}  // namespace launcher::platform::gtk
