#pragma once
// Makes sure the Visual C++ runtime (x86) is installed before the window is built, installing
// it when it is missing. Every machine fact comes through the platform's probes: on Linux the
// runtime reads as present (its C and C++ runtimes are package dependencies), so nothing is
// downloaded or run there. A downloaded installer runs only after its publisher signature
// was verified.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/utils/NativeUtils.h"
#include "launcher/platform/ICodeSignature.h"
#include "launcher/platform/IElevatedRunner.h"
#include "launcher/platform/IRuntimeRegistry.h"

namespace launcher::application {

class RuntimeChecker {
public:
    static constexpr std::string_view LogCategory = "Launcher.Application.RuntimeChecker";
    // The vendor's published link to the current x86 redistributable.
    static constexpr std::string_view VC_RUNTIME_DOWNLOAD_URL = "https://aka.ms/vs/17/release/vc_redist.x86.exe";
    static constexpr std::string_view RuntimePublisher = "Microsoft Corporation";
    static constexpr std::string_view InstallerFileName = "vc_redist.x86.exe";
    static constexpr std::string_view InstallerArguments = "/install /quiet /norestart";
    static constexpr int RestartRequiredExitCode = 3010;
    static constexpr std::string_view RuntimeKey64 =
        "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x86";
    static constexpr std::string_view RuntimeKey32 = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x86";

    enum class RuntimeCheckResult { RuntimeReady = 0, RuntimeRestartRequired = 1, RuntimeInstallFailed = 2 };

    struct Facilities {
        std::shared_ptr<platform::IRuntimeRegistry> Registry;
        std::shared_ptr<platform::ICodeSignature> Signature;
        std::shared_ptr<platform::IElevatedRunner> Runner;
        // The body of an https address, with the standard certificate checks and a 100-second
        // limit; raises on any failure or a status outside 2xx.
        std::function<std::string(const std::string& url)> Fetch;
        // Where the installer is written; empty: a new private temporary folder per install.
        std::filesystem::path TempFolder;
    };
    // The platform's probes (on Linux: the runtime present, no signature passes, nothing runs
    // elevated); nothing is fetched.
    static Facilities DefaultFacilities();

    RuntimeChecker(infrastructure::logging::Logger logger, Facilities facilities);

    RuntimeCheckResult CheckRuntime();
    bool IsRuntimeInstalled();
    RuntimeCheckResult InstallRuntime();

    // Both steps of the platform's restart; false when either fails or throws.
    static bool RestartSystem();
    static bool RestartSystem(const infrastructure::utils::NativeUtils::Facilities& facilities);

private:
    infrastructure::logging::Logger _logger;
    Facilities _facilities;
};

}  // namespace launcher::application
