#pragma once
// The last-chance handlers: a failure nobody caught is logged at Fatal level and shown to the
// user before the process ends; a failure of fire-and-forget work is logged and the process
// goes on.
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/platform/IMessageBox.h"
#include "launcher/ui/MainForm.h"

namespace launcher::application {

class UnhandledFailureHandlers {
public:
    UnhandledFailureHandlers() = delete;

    // Both handlers log under the main window's category.
    static constexpr std::string_view MainWindowCategory = ui::MainForm::LogCategory;

    // Installs std::terminate's handler and the shared thread pool's failure handler. The box
    // is used on the calling thread only (the window thread): a failure on another thread is
    // shown on standard error, since a window toolkit must not be entered from there.
    static void Install(std::shared_ptr<platform::IMessageBox> messageBox);

    // Logs "Unhandled exception occurred. IsTerminating: {IsTerminating}" and shows
    // CriticalErrorText with the failure's message.
    static void ReportUnhandled(const std::exception_ptr& failure, bool isTerminating) noexcept;
    // Logs "Unobserved task exception occurred" unless the log is shutting down.
    static void ReportUnobserved(const std::exception_ptr& failure) noexcept;

    // "Critical error occurred: " + message + two line feeds + "The application will now close."
    static std::string CriticalErrorText(std::string_view message);
};

}  // namespace launcher::application
