/*
 * Builds the launcher's object graph in one constructor and hands out parts of it. Each service
 * receives the ones it depends on as shared pointers, so the order of the statements is the order
 * of dependency: a member used before its assignment would be passed on as null. The finished
 * graph feeds the main window through MainFormServices and the start-up self-update through a
 * dispatcher shared with its window host. Shutdown then disposes the shared-memory manager that
 * the account repository also uses.
 */
#include "launcher/application/ServiceProvider.h"

#include "launcher/application/configuration/ExecutableVersion.h"
#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/selfupdate/XxHashChecksumCalculator.h"
#include "launcher/infrastructure/verification/FileVerifier.h"
#include "launcher/infrastructure/verification/LocalPathList.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/resources/LocalizationService.h"
#include "launcher/ui/UpdateServiceAdapter.h"
#include "launcher/ui/gtk/GtkSelfUpdateWindowHost.h"

namespace launcher::application {

using infrastructure::logging::LoggerFactory;
namespace communication = infrastructure::communication;
namespace compression = infrastructure::compression;
namespace game = infrastructure::game;
namespace network = infrastructure::network;
namespace parsers = infrastructure::parsers;
namespace persistence = infrastructure::persistence;
namespace selfupdate = infrastructure::selfupdate;
namespace update = infrastructure::update;
namespace verification = infrastructure::verification;
using platform::PlatformDefaults;

// make_shared needs a public constructor; the private CreateTag keeps other code from naming the
// argument, and its explicit default constructor keeps a bare {} from standing in for it.
std::shared_ptr<ServiceProvider> ServiceProvider::Create() { return std::make_shared<ServiceProvider>(CreateTag{}); }

// When a constructor here throws, the members assigned so far are released and no provider exists.
// Members are destroyed in reverse order of their declaration in the header, not of the
// assignments here; shared ownership keeps a dependency alive as long as a service still holds it.
ServiceProvider::ServiceProvider(CreateTag) {
    _localization = std::make_shared<resources::LocalizationService>();

    _downloadClient = network::HttpClient::CreateDownloadClient();
    _dnsMirrorProvider = std::make_shared<network::dns::DnsMirrorProvider>(
        LoggerFactory::CreateLogger<network::dns::DnsMirrorProvider>());
    // Made ahead of its place in the accessor order because the download service on the next
    // statement takes it.
    _optionsRepository =
        std::make_shared<persistence::OptionsRepository>(LoggerFactory::CreateLogger<persistence::OptionsRepository>());
    // NoDownloadCache is read once, here, so the program switches must be in force before Create
    // is called.
    _downloadService = std::make_shared<network::DownloadService>(
        _downloadClient, _dnsMirrorProvider, _optionsRepository, LoggerFactory::CreateLogger<network::DownloadService>(),
        configuration::ProgramSwitches::Current()->NoDownloadCache);
    _compressionProviderFactory = std::make_shared<compression::CompressionProviderFactory>();
    // One manager serves both the account repository and Shutdown; a second instance for the
    // repository would not be the one disposed at the end.
    _sharedMemoryManager = std::make_shared<communication::SharedMemoryManager>(
        LoggerFactory::CreateLogger<communication::SharedMemoryManager>(), PlatformDefaults::SharedMemory());
    _accountRepository = std::make_shared<persistence::AccountRepository>(
        LoggerFactory::CreateLogger<persistence::AccountRepository>(), _sharedMemoryManager);
    _updaterIniRepository = std::make_shared<persistence::UpdaterIniRepository>(
        LoggerFactory::CreateLogger<persistence::UpdaterIniRepository>());
    _gameSettingsRepository = std::make_shared<persistence::GameSettingsRepository>(
        LoggerFactory::CreateLogger<persistence::GameSettingsRepository>());
    _fileVerifier = std::make_shared<verification::FileVerifier>();
    _patchListParser =
        std::make_shared<parsers::PatchListParser>(LoggerFactory::CreateLogger<parsers::PatchListParser>());
    _optionsFileParser =
        std::make_shared<parsers::OptionsFileParser>(LoggerFactory::CreateLogger<parsers::OptionsFileParser>());
    _runtimeChecker = std::make_shared<application::RuntimeChecker>(
        LoggerFactory::CreateLogger<application::RuntimeChecker>(), application::RuntimeChecker::DefaultFacilities());
    _sharedMemoryReader = std::make_shared<game::SharedMemoryReader>(LoggerFactory::CreateLogger<game::SharedMemoryReader>(),
                                                                     PlatformDefaults::SharedMemory());

    // Must precede the lambda below, which copies the pointer into a weak one when it is created:
    // taken from a still empty _updateService, it would give null options for good.
    _updateService = std::make_shared<update::UpdateService>(
        LoggerFactory::CreateLogger<update::UpdateService>(), LoggerFactory::CreateLogger<verification::LocalPathList>(),
        _downloadService, _fileVerifier, _optionsRepository, _updaterIniRepository, _patchListParser, _optionsFileParser,
        _compressionProviderFactory);
    // The options file of the last update run; weak, so the scanner and the launcher never keep
    // the engine alive.
    const game::CurrentOptionsSource currentOptions = [engine = std::weak_ptr<update::UpdateService>(_updateService)] {
        // The lock keeps the engine alive for the length of the call. Once the engine is gone the
        // source gives null, so its users must expect null.
        const auto service = engine.lock();
        return service ? service->GetCurrentOptions() : nullptr;
    };
    _processScanner = std::make_shared<game::ProcessScanner>(LoggerFactory::CreateLogger<game::ProcessScanner>(),
                                                             _sharedMemoryReader, currentOptions,
                                                             PlatformDefaults::ProcessInfo());
    // Comes before the game launcher, which takes it, although its accessor is the last of the
    // services.
    _loginServerChecker = std::make_shared<game::LoginServerChecker>(
        LoggerFactory::CreateLogger<game::LoginServerChecker>(), _optionsRepository, PlatformDefaults::NameResolver(),
        PlatformDefaults::TcpConnector());
    _gameLauncher = std::make_shared<game::GameLauncher>(
        LoggerFactory::CreateLogger<game::GameLauncher>(), _optionsRepository, currentOptions, _loginServerChecker,
        _gameSettingsRepository,
        game::GameLauncher::Facilities{PlatformDefaults::ProcessInfo(), PlatformDefaults::ProcessStarter(),
                                       PlatformDefaults::WindowSystem(), PlatformDefaults::NetworkAdapters()});

    // The window host and SelfUpdateDispatcher() must share this one object: window operations are
    // queued on it, and the loop that SelfUpdateGate runs has to be the loop that serves them.
    _selfUpdateDispatcher = std::make_shared<platform::gtk::GlibUiDispatcher>();
    auto selfUpdateOptions = selfupdate::SelfUpdateService::RunningProcessOptions();
    // Set before the options are moved into the service below; the local is not used after that.
    selfUpdateOptions.WindowHost = std::make_shared<ui::gtk::GtkSelfUpdateWindowHost>(_selfUpdateDispatcher);
    _selfUpdateService = std::make_shared<selfupdate::SelfUpdateService>(
        LoggerFactory::CreateLogger<selfupdate::SelfUpdateService>(), _downloadService, _compressionProviderFactory,
        std::make_shared<selfupdate::XxHashChecksumCalculator>(), std::move(selfUpdateOptions));
}

// Copies shared pointers, so the main window's services stay alive even if the provider is
// released first.
ui::MainForm::Services ServiceProvider::MainFormServices() const {
    ui::MainForm::Services services;
    services.DnsMirrorProvider = _dnsMirrorProvider;
    services.AccountRepository = _accountRepository;
    services.ProcessScanner = _processScanner;
    // Each call makes a new adapter, but all of them wrap the same update engine.
    services.UpdateService = std::make_shared<ui::UpdateServiceAdapter>(_updateService);
    services.DownloadService = _downloadService;
    services.GameLauncher = _gameLauncher;
    services.GameSettingsRepository = _gameSettingsRepository;
    return services;
}

ui::MainForm::Settings ServiceProvider::MainFormSettings() {
    auto settings = ui::MainForm::Settings::FromProcess();
    settings.VersionText = configuration::ExecutableVersion::Text();
    return settings;
}

// Ends the accounts block only; the other services live on until their last owner lets go.
void ServiceProvider::Shutdown() noexcept { _sharedMemoryManager->Dispose(); }

}  // namespace launcher::application
