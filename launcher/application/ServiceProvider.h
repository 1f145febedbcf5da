#pragma once
// The composition root: every long-lived service of the launcher, each made once for the
// process, by hand, with the parameters its class takes. Start-up builds it right after the
// log has started and before GTK starts on that thread, all at once: nothing is made later on
// the window thread (the login-server checker, for one, reads the launcher settings in its
// constructor). Afterwards nothing changes, so the accessors may be called from any thread.
//
// Order: the culture service first (it fixes the language of every box that follows), then
// the services in the order of the accessors below; a service needed by one above it is made
// just before its first user, as a container resolving them in that order would make them.
// The main window is made by the window loop (on the window thread) from MainFormServices().
#include <memory>

#include "launcher/application/RuntimeChecker.h"
#include "launcher/domain/ILocalizationService.h"
#include "launcher/infrastructure/communication/SharedMemoryManager.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/game/GameLauncher.h"
#include "launcher/infrastructure/game/LoginServerChecker.h"
#include "launcher/infrastructure/game/ProcessScanner.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"
#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/infrastructure/verification/IFileVerifier.h"
#include "launcher/platform/gtk/GlibUiDispatcher.h"
#include "launcher/ui/MainForm.h"

namespace launcher::application {

class ServiceProvider {
    struct CreateTag {
        explicit CreateTag() = default;
    };

public:
    // The facilities of the running process: the installation settings, the switches and the
    // working directory (the game folder) in force, the log started, the platform's defaults.
    // Raises what a service's constructor raises.
    static std::shared_ptr<ServiceProvider> Create();
    explicit ServiceProvider(CreateTag);
    ServiceProvider(const ServiceProvider&) = delete;
    ServiceProvider& operator=(const ServiceProvider&) = delete;

    const std::shared_ptr<domain::ILocalizationService>& Localization() const noexcept { return _localization; }
    // The mirror downloads' client ("DownloadClient").
    const std::shared_ptr<infrastructure::network::HttpClient>& DownloadClient() const noexcept { return _downloadClient; }
    const std::shared_ptr<infrastructure::network::dns::DnsMirrorProvider>& DnsMirrorProvider() const noexcept {
        return _dnsMirrorProvider;
    }
    const std::shared_ptr<infrastructure::network::IDownloadService>& DownloadService() const noexcept {
        return _downloadService;
    }
    const std::shared_ptr<infrastructure::compression::CompressionProviderFactory>& CompressionProviderFactory()
        const noexcept {
        return _compressionProviderFactory;
    }
    const std::shared_ptr<infrastructure::communication::SharedMemoryManager>& SharedMemoryManager() const noexcept {
        return _sharedMemoryManager;
    }
    const std::shared_ptr<infrastructure::persistence::AccountRepository>& AccountRepository() const noexcept {
        return _accountRepository;
    }
    const std::shared_ptr<infrastructure::persistence::OptionsRepository>& OptionsRepository() const noexcept {
        return _optionsRepository;
    }
    const std::shared_ptr<infrastructure::persistence::UpdaterIniRepository>& UpdaterIniRepository() const noexcept {
        return _updaterIniRepository;
    }
    const std::shared_ptr<infrastructure::persistence::GameSettingsRepository>& GameSettingsRepository() const noexcept {
        return _gameSettingsRepository;
    }
    const std::shared_ptr<infrastructure::verification::IFileVerifier>& FileVerifier() const noexcept {
        return _fileVerifier;
    }
    const std::shared_ptr<infrastructure::parsers::PatchListParser>& PatchListParser() const noexcept {
        return _patchListParser;
    }
    const std::shared_ptr<infrastructure::parsers::OptionsFileParser>& OptionsFileParser() const noexcept {
        return _optionsFileParser;
    }
    const std::shared_ptr<application::RuntimeChecker>& RuntimeChecker() const noexcept { return _runtimeChecker; }
    const std::shared_ptr<infrastructure::game::SharedMemoryReader>& SharedMemoryReader() const noexcept {
        return _sharedMemoryReader;
    }
    const std::shared_ptr<infrastructure::game::ProcessScanner>& ProcessScanner() const noexcept {
        return _processScanner;
    }
    const std::shared_ptr<infrastructure::game::GameLauncher>& GameLauncher() const noexcept { return _gameLauncher; }
    const std::shared_ptr<infrastructure::update::UpdateService>& UpdateService() const noexcept {
        return _updateService;
    }
    const std::shared_ptr<infrastructure::selfupdate::SelfUpdateService>& SelfUpdateService() const noexcept {
        return _selfUpdateService;
    }
    const std::shared_ptr<infrastructure::game::LoginServerChecker>& LoginServerChecker() const noexcept {
        return _loginServerChecker;
    }

    // The self-update's progress window runs on this dispatcher's thread (the start-up thread,
    // which becomes the window thread); SelfUpdateGate runs its loop while the check runs.
    const std::shared_ptr<platform::gtk::GlibUiDispatcher>& SelfUpdateDispatcher() const noexcept {
        return _selfUpdateDispatcher;
    }

    // What the main window is made with.
    ui::MainForm::Services MainFormServices() const;
    // MainForm::Settings::FromProcess() with the executable's version.
    static ui::MainForm::Settings MainFormSettings();

    // The orderly end, before the log closes: the game side's accounts block is removed (a
    // POSIX shared-memory object outlives the process unless it is). Later calls do nothing.
    void Shutdown() noexcept;

private:
    std::shared_ptr<domain::ILocalizationService> _localization;
    std::shared_ptr<infrastructure::network::HttpClient> _downloadClient;
    std::shared_ptr<infrastructure::network::dns::DnsMirrorProvider> _dnsMirrorProvider;
    std::shared_ptr<infrastructure::network::IDownloadService> _downloadService;
    std::shared_ptr<infrastructure::compression::CompressionProviderFactory> _compressionProviderFactory;
    std::shared_ptr<infrastructure::communication::SharedMemoryManager> _sharedMemoryManager;
    std::shared_ptr<infrastructure::persistence::AccountRepository> _accountRepository;
    std::shared_ptr<infrastructure::persistence::OptionsRepository> _optionsRepository;
    std::shared_ptr<infrastructure::persistence::UpdaterIniRepository> _updaterIniRepository;
    std::shared_ptr<infrastructure::persistence::GameSettingsRepository> _gameSettingsRepository;
    std::shared_ptr<infrastructure::verification::IFileVerifier> _fileVerifier;
    std::shared_ptr<infrastructure::parsers::PatchListParser> _patchListParser;
    std::shared_ptr<infrastructure::parsers::OptionsFileParser> _optionsFileParser;
    std::shared_ptr<application::RuntimeChecker> _runtimeChecker;
    std::shared_ptr<infrastructure::game::SharedMemoryReader> _sharedMemoryReader;
    std::shared_ptr<infrastructure::game::ProcessScanner> _processScanner;
    std::shared_ptr<infrastructure::game::GameLauncher> _gameLauncher;
    std::shared_ptr<infrastructure::update::UpdateService> _updateService;
    std::shared_ptr<infrastructure::selfupdate::SelfUpdateService> _selfUpdateService;
    std::shared_ptr<infrastructure::game::LoginServerChecker> _loginServerChecker;
    std::shared_ptr<platform::gtk::GlibUiDispatcher> _selfUpdateDispatcher;
};

}  // namespace launcher::application
