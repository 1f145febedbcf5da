/*
 * Runs start-up as one fixed sequence and returns the exit code. Help, publishing and the speed
 * test end early, before the instance lock and the log exist. The normal path takes the lock,
 * opens the log, composes the services, then passes the self-update gate and the prerequisites
 * before the window loop. Replaceable steps come in as seams; the default ones fetch the composed
 * services from a shared, mutex-guarded state, so composition has to come before them. Once the
 * log is open, one guard object does the teardown on every return.
 */
#include "launcher/application/Program.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "launcher/application/CommandLineOptions.h"
#include "launcher/application/CommandLineParser.h"
#include "launcher/application/MirrorSpeedTestMeasurement.h"
#include "launcher/application/PublishMode.h"
#include "launcher/application/RuntimeChecker.h"
#include "launcher/application/SelfUpdateGate.h"
#include "launcher/application/ServiceProvider.h"
#include "launcher/application/SpeedTestMode.h"
#include "launcher/application/UnhandledFailureHandlers.h"
#include "launcher/application/configuration/InstallationSettings.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"
#include "launcher/infrastructure/utils/NativeUtils.h"
#include "launcher/platform/CurrentExecutable.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/platform/gtk/GtkEnvironment.h"
#include "launcher/platform/gtk/GtkMessageBox.h"
#include "launcher/platform/UserLocale.h"
#include "launcher/resources/LocalizationService.h"
#include "launcher/ui/gtk/GtkMainWindowHost.h"

namespace launcher::application {
namespace {

using configuration::ProgramSwitches;
using configuration::ProjectConfig;
using infrastructure::logging::Logger;
using infrastructure::logging::LoggerFactory;
using infrastructure::selfupdate::SelfUpdateService;
using infrastructure::utils::NativeUtils;

// The mutex guards both pointers, not the objects behind them. Readers copy a pointer under the
// lock and use the object after letting go of it.
struct State {
    std::mutex lock;
    std::shared_ptr<domain::ILocalizationService> localization;
    std::shared_ptr<ServiceProvider> services;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
State& GetState() {
    static State state;
    return state;
}

std::string ProgramName() {
    const auto path = platform::CurrentExecutable::Path();
    return path ? path->filename().string() : "launcher";
}

// The composed services leave the process's state: the game side's accounts block is removed
// and each service goes once no worker holds it any more.
void ReleaseServices() noexcept {
    std::shared_ptr<ServiceProvider> services;
    {
        State& state = GetState();
        std::lock_guard guard(state.lock);
        // Only the pointer moves under the lock. Shutdown runs after it is released, so code that
        // calls Program::Services() meanwhile gets null and does not deadlock on the mutex.
        services = std::move(state.services);
    }
    // Null when nothing was composed or the services were already released. The localization stays
    // in the state, so texts remain available afterwards.
    if (services) services->Shutdown();
}

// What every end after the log has started does: the instance lock, the services and the log
// go, in this order, however start-up ends.
class OrderlyEnd {
public:
    // The lock may be null: start-up goes on without one when none could be made.
    explicit OrderlyEnd(std::unique_ptr<platform::IHeldInstanceLock> lock) : _lock(std::move(lock)) {}
    ~OrderlyEnd() { Run(); }
    OrderlyEnd(const OrderlyEnd&) = delete;
    OrderlyEnd& operator=(const OrderlyEnd&) = delete;

    void Run() noexcept {
        // Main calls Run itself before a restart and the destructor calls it again; the flag makes
        // the second call do nothing.
        if (_done) return;
        _done = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        _lock.reset();
        ReleaseServices();
        // Closed last, so the log is still open while the services shut down.
        LoggerFactory::Close();
    }

private:
    std::unique_ptr<platform::IHeldInstanceLock> _lock;
    bool _done = false;
};

// Checks the VC runtime before WebView2. An outcome other than Continue is returned at once, so a
// requested exit or restart skips the WebView2 step in this run.
PrerequisiteOutcome DefaultPrerequisites(const std::shared_ptr<platform::IMessageBox>& messageBox) {
    const auto services = Program::Services();
    // Start-up can run without composed services, in which case a checker is made here with the
    // default facilities.
    const auto checker = services ? services->RuntimeChecker()
                                  : std::make_shared<RuntimeChecker>(LoggerFactory::CreateLogger<RuntimeChecker>(),
                                                                     RuntimeChecker::DefaultFacilities());
    auto facilities = RuntimePrerequisites::DefaultFacilities();
    // Replaces the default box with the one start-up chose for the display it found.
    facilities.MessageBox = messageBox;
    RuntimePrerequisites steps(LoggerFactory::CreateLogger(UnhandledFailureHandlers::MainWindowCategory),
                               std::move(facilities));
    const auto vc = steps.CheckAndInstallVCRuntime(*checker);
    if (vc.Action != PrerequisiteOutcome::Kind::Continue) return vc;
    return steps.CheckAndInstallWebView2();
}

bool GtkDisplay() { return platform::gtk::GtkEnvironment::Initialize().Succeeded; }

// The GTK box needs an initialised toolkit, so it is used only when the display opened.
std::shared_ptr<platform::IMessageBox> DefaultMessageBox(bool hasDisplay) {
    if (hasDisplay) return std::make_shared<platform::gtk::GtkMessageBox>();
    return platform::PlatformDefaults::MessageBox();
}

// Holding the returned pointer keeps the services alive even if the state releases its own.
// Without services this throws: the self-update step logs that and goes on, while the window step
// ends start-up with exit code 1.
std::shared_ptr<ServiceProvider> ComposedServices() {
    auto services = Program::Services();
    if (!services) throw core::InvalidOperationError("The launcher's services were not composed");
    return services;
}

// Returns true when this launcher must end, which Main does with exit code 0.
bool CheckForSelfUpdate(const core::CancellationToken& cancellationToken) {
    const auto services = ComposedServices();
    const auto& service = services->SelfUpdateService();
    // The lambda refers to a local of this call, so it must not be run after the function returns.
    return SelfUpdateGate::Run([&service](const core::CancellationToken& token) { return service->CheckAndUpdateAsync(token); },
                               *services->SelfUpdateDispatcher(), cancellationToken);
}

int RunMainWindow() {
    // Held in a local so that the services outlive the host and its loop.
    const auto services = ComposedServices();
    ui::gtk::GtkMainWindowHost host(LoggerFactory::CreateLogger<ui::MainForm>(), services->MainFormServices(),
                                    ServiceProvider::MainFormSettings());
    return host.Run();
}

}  // namespace

// On Windows the "Global\" prefix makes a named object common to all sessions. The same name
// serves to take the lock and to find the first launcher's window, so both must come from here.
std::string Program::MutexName() { return "Global\\" + std::string(ProjectConfig::ProjectName) + "_SingleInstance"; }

// Fills every seam. A caller of the other Main may leave any of them empty, since each is tested
// before it is called.
Program::StartupSeams Program::DefaultSeams() {
    StartupSeams seams;
    seams.CreateSpeedTestMeasurement = [] { return std::make_unique<MirrorSpeedTestMeasurement>(); };
    seams.ConfigureServices = &ServiceProvider::Create;
    seams.CheckForSelfUpdate = &CheckForSelfUpdate;
    seams.CheckPrerequisites = &DefaultPrerequisites;
    seams.OpenDisplay = &GtkDisplay;
    seams.CreateMessageBox = &DefaultMessageBox;
    seams.RunMainWindow = &RunMainWindow;
    return seams;
}

std::vector<std::string> Program::CommandLineArgs() { return ProgramSwitches::Current()->CommandLineArgs; }

configuration::PatchVersionOverrideMap Program::ParsePatchVersionOverrides(std::string_view value) {
    return CommandLineParser::ParsePatchVersionOverrides(value);
}

int Program::HandlePublishMode() { return PublishMode::Run(std::cout, PublishMode::RunningExecutable()); }

// The measurement stays owned by the caller and may be null, as Main passes null when no seam
// creates one.
int Program::HandleSpeedTestMode(ISpeedTestMeasurement* measurement) {
    SpeedTestMode::Settings settings{std::string(ProjectConfig::ProjectName), ProjectConfig::UpdateServerDomain(),
                                     platform::UserLocale::DecimalSeparator()};
    return SpeedTestMode::Run(std::cout, measurement, settings);
}

// Null before the services are composed and again after the teardown, so callers have to test the
// result.
std::shared_ptr<ServiceProvider> Program::Services() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.services;
}

std::shared_ptr<domain::ILocalizationService> Program::Localization() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.localization;
}

int Program::Main(const std::vector<std::string>& args) { return Main(args, DefaultSeams()); }

int Program::Main(const std::vector<std::string>& args, const StartupSeams& seams) {
    // 1-2: the arguments first, then the switches they give.
    {
        // Makes CommandLineArgs() answer at once; the other switches keep their defaults until the
        // parse result replaces this object.
        ProgramSwitches initial;
        initial.CommandLineArgs = args;
        ProgramSwitches::Set(std::move(initial));
    }
    // 3: help, whatever else is given.
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return CommandLineOptions::IsHelpToken(a); })) {
        // The parser has not run yet, so "--help" beside an unknown option prints the help,
        // reports no error and ends with 0.
        NativeUtils::AttachOrCreateConsole();
        std::cout << CommandLineOptions::HelpText(ProgramName()) << std::flush;
        NativeUtils::ReleaseConsole();
        return 0;
    }
    // 4: a parse error is reported and start-up goes on with the defaults.
    auto parsed = CommandLineParser::Parse(args);
    for (const auto& error : parsed.Errors) std::cerr << error << "\n";
    std::cerr << std::flush;
    ProgramSwitches::Set(std::move(parsed.Switches));
    const auto switches = ProgramSwitches::Current();

    // 5-6: the console modes, before anything else of the installation is touched.
    if (switches->IsPublishMode) return HandlePublishMode();
    // The installation's values are in force from here on; the log's scramble table is one.
    ProjectConfig::SetInstallation(configuration::InstallationSettings::Load(configuration::InstallationSettings::DefaultPath()));
    // Publishing was tested earlier, so with both modes given only publishing runs.
    if (switches->IsSpeedTestMode) {
        NativeUtils::AttachOrCreateConsole();
        std::unique_ptr<ISpeedTestMeasurement> measurement;
        if (seams.CreateSpeedTestMeasurement) measurement = seams.CreateSpeedTestMeasurement();
        const int code = HandleSpeedTestMode(measurement.get());
        NativeUtils::ReleaseConsole();
        return code;
    }

    // 7: the previous launcher goes before the lock is tried, so its lock is free.
    if (switches->IsFromUpdate) SelfUpdateService::HandleFromUpdateFlag();

    // 8: one launcher at a time; a second start raises the first one's window and ends.
    std::unique_ptr<platform::IHeldInstanceLock> instanceLock;
    // Kept as text because the log is not open yet; it is written as a warning once it is.
    std::optional<std::string> lockProblem;
    try {
        // Two outcomes differ here: null means another launcher holds the lock and this one ends,
        // while an exception means no lock could be made.
        instanceLock = platform::PlatformDefaults::InstanceLock()->TryAcquire(MutexName());
        if (!instanceLock) {
            // Ends with 0 even when no window is found, for example while the first launcher is
            // still starting.
            if (const auto window = NativeUtils::FindExistingInstanceWindow(MutexName())) NativeUtils::ShowWindow(window);
            return 0;
        }
    } catch (const std::exception& ex) {
        lockProblem = ex.what();  // no lock can be made at all: start as the only instance
    }

    // 9-10: the folders and the log.
    try {
        ProjectConfig::EnsureAppDataFolderExists();
        LoggerFactory::Initialize(LoggerFactory::DefaultLogPath(std::chrono::system_clock::now()), switches->IsDebugMode);
    } catch (const std::exception& ex) {
        // The error_code overload keeps current_path from throwing inside this handler. The
        // message goes to standard error, as there is no log, and the lock is released when the
        // function returns.
        std::error_code ec;
        std::cerr << "The launcher cannot start its log in " << std::filesystem::current_path(ec).string() << ": "
                  << ex.what() << "\n"
                  << std::flush;
        return 1;
    }
    // Takes over the lock. From here each return, including those inside the try block below,
    // tears down through this object's destructor.
    OrderlyEnd end(std::move(instanceLock));
    const Logger mainLogger = LoggerFactory::CreateLogger(UnhandledFailureHandlers::MainWindowCategory);
    if (lockProblem) mainLogger.Warning("Single-instance lock not available, starting anyway: {Reason}", *lockProblem);

    // Only noted during the steps below and acted on after the teardown.
    std::optional<PrerequisiteOutcome> restart;
    std::shared_ptr<platform::IMessageBox> messageBox;
    int exitCode = 0;
    try {
        // 11: the services, the culture of the launcher's texts first among them.
        {
            // Composed before the mutex is taken, so a factory that asks for Program::Services()
            // does not deadlock. The localization is read before the pointer is moved away.
            auto services = seams.ConfigureServices ? seams.ConfigureServices() : nullptr;
            std::shared_ptr<domain::ILocalizationService> localization =
                services ? services->Localization() : std::make_shared<resources::LocalizationService>();
            State& state = GetState();
            std::lock_guard guard(state.lock);
            state.services = std::move(services);
            state.localization = std::move(localization);
        }
        // 12: the last-chance handlers, with the boxes the display allows.
        const bool hasDisplay = seams.OpenDisplay && seams.OpenDisplay();
        // Start-up does not end yet without a display: the self-update and prerequisite steps
        // still run, with the platform's box in place of GTK's.
        messageBox = seams.CreateMessageBox ? seams.CreateMessageBox(hasDisplay) : nullptr;
        // Covers both a missing seam and one that returned null, so the handlers and the
        // prerequisites get the same box.
        if (!messageBox) messageBox = platform::PlatformDefaults::MessageBox();
        UnhandledFailureHandlers::Install(messageBox);

        // 13: the self-update gate.
        const Logger selfUpdateLogger = LoggerFactory::CreateLogger(SelfUpdateService::LogCategory);
        if (switches->SkipSelfUpdate) {
            selfUpdateLogger.Information("Self-update check skipped (--skip-self-update flag)");
        } else if (!seams.CheckForSelfUpdate) {
            selfUpdateLogger.Information("Self-update check not available: this build has no download service");
        } else {
            // Has its own handler so that a failed check, such as one without a network, is logged
            // and start-up continues with the present version.
            try {
                if (seams.CheckForSelfUpdate(core::CancellationToken::None())) return 0;
            } catch (const std::exception& ex) {
                selfUpdateLogger.Error(ex, "Failed to check for launcher updates");
            }
        }

        // 14: the runtime prerequisites.
        if (seams.CheckPrerequisites) {
            const auto outcome = seams.CheckPrerequisites(messageBox);
            // The code comes from the outcome, so the prerequisite step decides whether this end
            // counts as a failure.
            if (outcome.Action == PrerequisiteOutcome::Kind::Exit) return outcome.ExitCode;
            if (outcome.Action == PrerequisiteOutcome::Kind::RestartWithSameArguments) restart = outcome;
        }

        // 15: the window loop. Visual styles, text rendering and DPI awareness are the toolkit's.
        if (!restart) {
            // Tested only when no restart is due, since a restart needs no window in this process.
            if (!hasDisplay) {
                mainLogger.Error("No display: the main window cannot be shown");
                std::cerr << NoDisplayMessage << "\n" << std::flush;
                return 1;
            }
            if (seams.RunMainWindow) {
                exitCode = seams.RunMainWindow();
            } else {
                // Not treated as a failure: exitCode keeps its 0.
                mainLogger.Warning("This build has no main window; the launcher ends");
                std::cerr << "This build of the launcher has no main window yet.\n" << std::flush;
            }
        }
    } catch (const std::exception&) {
        // Reported before the return, while the log is still open and the services are still in
        // place.
        UnhandledFailureHandlers::ReportUnhandled(std::current_exception(), true);
        return 1;
    }

    // 16, then the restart a runtime installation asked for: the lock must be free first, or
    // the new launcher would find it held and end.
    end.Run();
    if (restart) {
        // The log is closed by now, so problems from here on go to standard error.
        const auto executable = platform::CurrentExecutable::Path();
        // The unknown path is thrown inside the block so that it is reported the same way as a
        // failed start. The new process gets the original arguments, not the parsed switches.
        try {
            if (!executable) throw std::runtime_error("the running executable's path is unknown");
            platform::PlatformDefaults::ProcessStarter()->Start({executable->string(), args, {}});
        } catch (const std::exception& ex) {
            std::cerr << "The launcher could not start again after the installation: " << ex.what() << "\n" << std::flush;
            return 1;
        }
    }
    // The window loop's result, or 0 after a restart, because the window step was skipped.
    return exitCode;
}

}  // namespace launcher::application
