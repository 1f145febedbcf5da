#pragma once
// The start-up steps that act on the runtime checks and talk to the user: the Visual C++
// runtime (through RuntimeChecker) and the browser runtime. Each says how start-up goes on.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/application/IInstallerProgressWindow.h"
#include "launcher/application/RuntimeChecker.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/IBrowserRuntime.h"
#include "launcher/platform/ICodeSignature.h"
#include "launcher/platform/IElevatedRunner.h"
#include "launcher/platform/IMessageBox.h"

namespace launcher::application {

struct PrerequisiteOutcome {
    enum class Kind {
        Continue,                  // start-up goes on
        Exit,                      // end the process with ExitCode
        RestartWithSameArguments,  // start the launcher again as it was started, then end with 0
    };
    Kind Action = Kind::Continue;
    int ExitCode = 0;

    static PrerequisiteOutcome Continue() { return {Kind::Continue, 0}; }
    static PrerequisiteOutcome Exit(int code) { return {Kind::Exit, code}; }
    static PrerequisiteOutcome Restart() { return {Kind::RestartWithSameArguments, 0}; }
};

class RuntimePrerequisites {
public:
    static constexpr std::string_view BootstrapperFileName = "MicrosoftEdgeWebview2Setup.exe";
    static constexpr std::string_view BootstrapperArguments = "/silent /install";
    static constexpr std::string_view BootstrapperPublisher = "Microsoft Corporation";

    struct Facilities {
        std::shared_ptr<platform::IMessageBox> MessageBox;
        std::shared_ptr<platform::IBrowserRuntime> Browser;
        std::shared_ptr<platform::IElevatedRunner> Runner;
        std::shared_ptr<platform::ICodeSignature> Signature;
        // The browser runtime's bootstrap installer carried in the executable; nullopt when
        // it is not carried.
        std::function<std::optional<std::string>()> BootstrapperResource;
        std::function<bool()> RestartSystem;
        std::function<void(std::chrono::milliseconds)> Sleep;
        // Null: no progress window.
        std::shared_ptr<IInstallerProgressWindow> ProgressWindow;
        // Empty: a new private temporary folder.
        std::filesystem::path TempFolder;
    };
    // The platform's probes (on Linux: WebKitGTK as the browser runtime), no bootstrapper
    // carried, messages on standard error.
    static Facilities DefaultFacilities();

    // logger: the main window's category.
    RuntimePrerequisites(infrastructure::logging::Logger logger, Facilities facilities);

    PrerequisiteOutcome CheckAndInstallVCRuntime(RuntimeChecker& checker);
    PrerequisiteOutcome CheckAndInstallWebView2();

private:
    infrastructure::logging::Logger _logger;
    Facilities _facilities;
};

}  // namespace launcher::application
