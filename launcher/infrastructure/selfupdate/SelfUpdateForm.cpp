/*
 * Passes progress and status on to the window, setting the new values first and running the
 * pending messages last, so that the repaint already shows them.
 */
#include "launcher/infrastructure/selfupdate/SelfUpdateForm.h"

#include <algorithm>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::selfupdate {

SelfUpdateForm::SelfUpdateForm(std::shared_ptr<ISelfUpdateWindow> window) : _window(std::move(window)) {
    // Checked once here; the other methods use the pointer without a test.
    if (!_window) throw core::ArgumentNullError("window", "The form needs a window");
}

void SelfUpdateForm::UpdateProgress(int percent, const std::string& status) {
    _window->SetProgressBarValue(std::clamp(percent, 0, 100));
    // For 120 the bar stops at 100 but the label reads "120%".
    _window->SetProgressLabel(std::to_string(percent) + "%");
    _window->SetStatusLabel(status);
    _window->ProcessPendingMessages();
}

void SelfUpdateForm::SetStatus(const std::string& status) {
    _window->SetStatusLabel(status);
    _window->ProcessPendingMessages();
}

}  // namespace launcher::infrastructure::selfupdate
