#pragma once
// The launcher's start-up, in this order: the command line; the help, the publish mode or the
// speed test (each ends the process); the take-over after a self-update; the single instance;
// the installation settings and the log; the services; the last-chance handlers; the
// self-update; the runtime prerequisites; the window loop; the orderly end. Every way out
// returns its exit code to main.
//
// The steps that use the composed services are seams (StartupSeams); DefaultSeams() fills them
// with the composition root (ServiceProvider), tests with their own. An empty seam is skipped
// with a log line.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/ISpeedTestMeasurement.h"
#include "launcher/application/RuntimePrerequisites.h"
#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/core/CancellationToken.h"
#include "launcher/domain/ILocalizationService.h"
#include "launcher/platform/IMessageBox.h"

namespace launcher::application {

class ServiceProvider;

class Program {
public:
    Program() = delete;

    // The single-instance lock: "Global\" + ProjectName + "_SingleInstance".
    static std::string MutexName();

    struct StartupSeams {
        // The speed test's DNS mirror lookup and benchmark. Empty: the mode reports that it
        // has none and ends with 1.
        std::function<std::unique_ptr<ISpeedTestMeasurement>()> CreateSpeedTestMeasurement;
        // The composition root: builds every service of the process once, after logging has
        // started; the result is Services() until Main returns. Empty, or null: nothing is
        // composed (a culture service of its own fixes the texts' language then).
        std::function<std::shared_ptr<ServiceProvider>()> ConfigureServices;
        // The self-update check (SelfUpdateService::CheckAndUpdateAsync): true when start-up
        // must end (the new version was started, or its replacement failed). Empty: skipped
        // with an information line.
        std::function<bool(const core::CancellationToken&)> CheckForSelfUpdate;
        // The runtime prerequisites, talking to the user through the box given. Default:
        // RuntimeChecker and RuntimePrerequisites over the Linux probes (both runtimes present).
        std::function<PrerequisiteOutcome(const std::shared_ptr<platform::IMessageBox>&)> CheckPrerequisites;
        // Connects to the display; false when there is none. Asked for the message boxes (step
        // 12) and again before the window loop. Default: GTK's start (GtkEnvironment).
        std::function<bool()> OpenDisplay;
        // The message boxes of start-up and of the last-chance handlers, given whether a
        // display could be opened. Default: GTK's boxes, or standard error without a display.
        std::function<std::shared_ptr<platform::IMessageBox>(bool hasDisplay)> CreateMessageBox;
        // The main window's loop; returns the exit code when the window has closed. Empty:
        // no main window in this build (logged; exit 0).
        std::function<int()> RunMainWindow;
    };
    // The launcher's own: the speed test's measurement, ServiceProvider::Create, the
    // self-update check with its window (SelfUpdateGate), the prerequisites over the composed
    // RuntimeChecker, GTK's display and boxes, and the main window's loop (GtkMainWindowHost).
    static StartupSeams DefaultSeams();

    static int Main(const std::vector<std::string>& args);
    static int Main(const std::vector<std::string>& args, const StartupSeams& seams);

    // The switches' arguments (the game launch passes on those that do not begin with "--").
    static std::vector<std::string> CommandLineArgs();
    static configuration::PatchVersionOverrideMap ParsePatchVersionOverrides(std::string_view value);

    // The console modes; each returns the exit code.
    static int HandlePublishMode();
    static int HandleSpeedTestMode(ISpeedTestMeasurement* measurement);

    // The services composed at start-up, from then until Main returns; null before and after,
    // and when nothing was composed.
    static std::shared_ptr<ServiceProvider> Services();
    // The culture service made in start-up (it fixes the culture of the launcher's texts); it
    // stays after Main has returned.
    static std::shared_ptr<domain::ILocalizationService> Localization();

    static constexpr std::string_view NoDisplayMessage =
        "The launcher cannot open a display: it needs a graphical desktop session (X11 or Wayland). "
        "Start it from the desktop, or set DISPLAY or WAYLAND_DISPLAY.";
};

}  // namespace launcher::application
