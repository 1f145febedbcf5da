/*
 * Turns the state of the two runtimes into a decision for start-up, with message boxes where the
 * user must know or choose. CheckAndInstallVCRuntime leaves the installing to RuntimeChecker and
 * maps its result; CheckAndInstallWebView2 queries the browser runtime and runs the bootstrapper
 * itself. Neither ends the process or starts a new one: each returns a PrerequisiteOutcome for the
 * caller to carry out. Both work through the Facilities checked at construction.
 */
#include "launcher/application/RuntimePrerequisites.h"

#include <stdexcept>
#include <system_error>
#include <thread>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Errors.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/platform/PrivateTempFolder.h"
#include "launcher/resources/Strings.h"

namespace launcher::application {
namespace fs = std::filesystem;
using platform::MessageBoxIcon;
using resources::Strings;

RuntimePrerequisites::Facilities RuntimePrerequisites::DefaultFacilities() {
    Facilities facilities;
    facilities.MessageBox = platform::PlatformDefaults::MessageBox();
    facilities.Browser = platform::PlatformDefaults::BrowserRuntime();
    facilities.Runner = platform::PlatformDefaults::ElevatedRunner();
    facilities.Signature = platform::PlatformDefaults::CodeSignature();
    // With no bootstrapper carried, a missing browser runtime leads CheckAndInstallWebView2 to its
    // error box and Exit(1).
    facilities.BootstrapperResource = [] { return std::optional<std::string>(); };
    // RestartSystem is overloaded, so its bare name could not be assigned to a std::function; the
    // lambda picks the version without arguments.
    facilities.RestartSystem = [] { return RuntimeChecker::RestartSystem(); };
    facilities.Sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    return facilities;
}

RuntimePrerequisites::RuntimePrerequisites(infrastructure::logging::Logger logger, Facilities facilities)
    : _logger(std::move(logger)), _facilities(std::move(facilities)) {
    // ProgressWindow and TempFolder are not required: null and empty are valid settings for them.
    if (!_facilities.MessageBox || !_facilities.Browser || !_facilities.Runner || !_facilities.Signature ||
        !_facilities.BootstrapperResource || !_facilities.RestartSystem || !_facilities.Sleep)
        throw core::ArgumentNullError("facilities", "Every prerequisite facility is required");
}

PrerequisiteOutcome RuntimePrerequisites::CheckAndInstallVCRuntime(RuntimeChecker& checker) {
    auto& box = *_facilities.MessageBox;
    switch (checker.CheckRuntime()) {
        case RuntimeChecker::RuntimeCheckResult::RuntimeReady:
            return PrerequisiteOutcome::Continue();
        case RuntimeChecker::RuntimeCheckResult::RuntimeInstallFailed:
            _logger.Error("Failed to install Microsoft Visual C++ redistributable");
            box.Show(Strings::VCRuntime_InstallFailed_Message(), Strings::VCRuntime_InstallFailed_Title(),
                     MessageBoxIcon::Error);
            return PrerequisiteOutcome::Exit(1);
        // Leaves the switch for the restart dialogue below, the one result that needs an answer
        // from the user.
        case RuntimeChecker::RuntimeCheckResult::RuntimeRestartRequired:
            break;
    }
    _logger.Warning("VC++ Runtime installed, but system reboot is required");
    if (box.AskYesNo(Strings::VCRuntime_RestartRequired_Message(), Strings::VCRuntime_RestartRequired_Title(),
                     MessageBoxIcon::Warning)) {
        _logger.Information("User chose to restart. Initiating restart...");
        // True means the restart was requested, not that it has happened, so the process waits one
        // second before it returns. Whether the user accepts, declines or the request fails, the
        // outcome is Exit(0): the launcher does not go on until the machine has been restarted.
        if (_facilities.RestartSystem()) {
            _facilities.Sleep(std::chrono::milliseconds(1000));
        } else {
            _logger.Error("Failed to initiate system restart");
            box.Show(Strings::VCRuntime_RestartFailed_Message(), Strings::VCRuntime_RestartFailed_Title(),
                     MessageBoxIcon::Warning);
        }
    } else {
        _logger.Information("User declined restart. Application will exit.");
    }
    return PrerequisiteOutcome::Exit(0);
}

PrerequisiteOutcome RuntimePrerequisites::CheckAndInstallWebView2() {
    auto& box = *_facilities.MessageBox;
    // Text depends on Status: the version when Installed, the reason when Failed. The query stands
    // outside the try below, so an exception from it reaches the caller.
    const auto version = _facilities.Browser->QueryVersion();
    if (version.Status == platform::BrowserRuntimeVersion::State::Installed) {
        _logger.Information("WebView2 Runtime detected: {Version}", version.Text);
        return PrerequisiteOutcome::Continue();
    }
    // A failed query says nothing about whether the runtime is there, so no installation is tried.
    if (version.Status == platform::BrowserRuntimeVersion::State::Failed) {
        _logger.Error(std::runtime_error(version.Text), "Error checking WebView2 installation");
        box.Show(Strings::Format(Strings::InitializationFailed_Message(), version.Text), Strings::Error_Title(),
                 MessageBoxIcon::Error);
        return PrerequisiteOutcome::Exit(1);
    }
    _logger.Warning("WebView2 Runtime not installed, attempting installation");

    std::optional<platform::PrivateTempFolder> privateFolder;
    auto* window = _facilities.ProgressWindow.get();
    bool windowShown = false;
    // May be called on every way out: it does nothing unless the window was shown. The flag is
    // cleared before Close, and an exception from Close is swallowed, so closing cannot replace
    // the outcome or keep the error box from appearing.
    const auto closeWindow = [&] {
        if (!windowShown) return;
        windowShown = false;
        try {
            window->Close();
        } catch (...) {
            // Already gone: nothing left to close.
        }
    };
    try {
        fs::path folder = _facilities.TempFolder;
        if (folder.empty()) folder = privateFolder.emplace().Path();
        const fs::path installer = folder / std::string(BootstrapperFileName);
        if (window != nullptr) {
            window->Show(Strings::Installing_Message(), Strings::Installing_Message());
            // Set after Show returns, so a Show that throws leaves nothing for closeWindow to
            // close.
            windowShown = true;
            // The work runs on the calling thread, so pending window messages are handled
            // explicitly between the steps.
            window->ProcessPendingMessages();
        }
        _logger.Information("Extracting WebView2 installer from resources");
        const auto resource = _facilities.BootstrapperResource();
        // The throws in this block share the catch below: one log entry, the window closed, a box
        // with the exception's text, and Exit(1).
        if (!resource) throw core::FileNotFoundError("WebView2 installer resource not found in assembly");
        core::AtomicFile::WriteAllBytes(installer, *resource, 0700);
        _logger.Information("Extracted installer to: {Path} ({Size} bytes)", installer, resource->size());
        if (windowShown) window->ProcessPendingMessages();

        // Carried or not, an installer runs elevated only with its publisher's signature.
        const auto signature = _facilities.Signature->VerifyPublisher(installer, std::string(BootstrapperPublisher));
        if (!signature)
            throw core::InvalidOperationError("The WebView2 installer's signature was not accepted: " + signature.Reason);

        const auto exitCode = _facilities.Runner->RunElevatedAndWait(installer, std::string(BootstrapperArguments));
        // No exit code means the installer was not started. Unlike in RuntimeChecker this is not a
        // failure: the file is removed and start-up continues without a message.
        if (!exitCode) {
            std::error_code ec;
            fs::remove(installer, ec);
            closeWindow();
            return PrerequisiteOutcome::Continue();
        }
        // Only 0 counts as success here; there is no separate case for a required restart as with
        // the Visual C++ installer.
        if (*exitCode != 0) throw core::InvalidOperationError("Installation failed with exit code " + std::to_string(*exitCode));
        closeWindow();
        _logger.Information("WebView2 installed successfully, restarting application");
        // Restart rather than Continue: the new process queries the runtime afresh and goes on
        // from the Installed branch if it is found.
        return PrerequisiteOutcome::Restart();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to install WebView2 Runtime");
        // Closed before the box opens, so the progress window does not stay up while the box waits
        // for the user.
        closeWindow();
        box.Show(Strings::Format(Strings::InstallFailed_Message(), ex.what()), Strings::InstallFailed_Title(),
                 MessageBoxIcon::Error);
        return PrerequisiteOutcome::Exit(1);
    }
}

}  // namespace launcher::application
