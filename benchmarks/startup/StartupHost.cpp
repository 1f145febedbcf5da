// The main window composed the way the launcher composes it, for the start-up measurement:
// GTK, the services the window needs (the update engine, the stores, the game launcher),
// MainForm over the desktop window, and the window loop. The data folder is new for each run,
// so the page is asked to confirm the first run and no update starts.
// It prints "frontend-ready" on standard output when the first page announces itself, and
// closes its window when standard input says "quit" (or ends).
//
//   startup_host <data-folder> [--online]
// Without --online it starts as "--offline-mode" does: the carried page, no DNS lookup.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/infrastructure/communication/SharedMemoryManager.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/game/GameLauncher.h"
#include "launcher/infrastructure/game/LoginServerChecker.h"
#include "launcher/infrastructure/game/ProcessScanner.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/infrastructure/logging/ILogEventSink.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/infrastructure/persistence/GameSettingsRepository.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/infrastructure/verification/FileVerifier.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/platform/gtk/GtkEnvironment.h"
#include "launcher/ui/UpdateServiceAdapter.h"
#include "launcher/ui/gtk/GtkMainWindowHost.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher;

// Reports the page's readiness; errors go to standard error.
class ReadySink final : public infrastructure::logging::ILogEventSink {
public:
    // The match is on the message template, compared whole, not on the rendered text, so rewording
    // that log call in the launcher would stop the signal without any error here. The readiness
    // line takes the first branch whatever its level; other events are printed only from Error
    // upwards.
    void Emit(const infrastructure::logging::LogEvent& event) override {
        if (event.Template == "Frontend ready, starting launcher location check") {
            std::fputs("frontend-ready\n", stdout);
            // Standard output is fully buffered when it is a pipe, so without the flush the
            // measuring process would see the line only when the buffer filled or the host ended.
            std::fflush(stdout);
        } else if (event.Level >= infrastructure::logging::LogLevel::Error) {
            std::fprintf(stderr, "%s\n", event.RenderMessage().c_str());
        }
    }
};

// Shared between main and OnInput. Source holds the GLib id while the watch on standard input is
// installed and 0 once it is gone, which tells main whether anything is left to remove.
struct Input {
    ui::MainForm* Form = nullptr;
    guint Source = 0;
};

// Called by the main loop when standard input is readable or closed. Other text is read and
// dropped and the watch stays; the word "quit" is looked for within a single read of at most 64
// bytes.
gboolean OnInput(gint fd, GIOCondition, gpointer data) {
    auto* input = static_cast<Input*>(data);
    char buffer[64];
    const ssize_t read = ::read(fd, buffer, sizeof buffer);
    // End of input (0) and a read error (-1) count as "quit". They are tested first, so the cast
    // to size_t never sees a negative length. "quit\n" gives read = 5 and is found at position 0.
    if (read <= 0 || std::string(buffer, static_cast<size_t>(read)).find("quit") != std::string::npos) {
        // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared here to keep main
        // from removing it a second time.
        input->Source = 0;
        input->Form->Close();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 stands for a run that could not begin, through a missing argument or a missing
    // display; otherwise the window loop's own code is returned.
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_host <data-folder> [--online]\n");
        return 2;
    }
    const fs::path data = argv[1];
    const bool online = argc > 2 && std::string(argv[2]) == "--online";
    if (!platform::gtk::GtkEnvironment::Initialize()) {
        std::fprintf(stderr, "startup_host: no display\n");
        return 2;
    }
    // Set before any store is built, because paths such as AccountCredentialsPath are asked of
    // ProjectConfig further down.
    application::configuration::ProjectConfig::SetLocalApplicationDataFolder(data);
    const auto logger = infrastructure::logging::Logger::ToSink(std::make_shared<ReadySink>());

    // The process id makes the name differ between hosts running at the same time: process 4242
    // uses "LauncherStartupHost_4242".
    const auto shared = std::make_shared<infrastructure::communication::SharedMemoryManager>(
        logger, platform::PlatformDefaults::SharedMemory(), "LauncherStartupHost_" + std::to_string(getpid()));
    infrastructure::persistence::AccountRepository::Options accountOptions;
    accountOptions.AccountsFilePath = application::configuration::ProjectConfig::AccountCredentialsPath();
    // An empty path names no file, so the run is not pointed at accounts outside its data folder.
    accountOptions.OldLauncherFilePath = fs::path();
    using namespace infrastructure;
    using platform::PlatformDefaults;
    // One instance serves the downloads, the update engine, the game launcher and the login server
    // check, so they all work on the same settings object.
    const auto settingsStore = std::make_shared<persistence::OptionsRepository>(logger);
    const auto mirrorProvider = std::make_shared<network::dns::DnsMirrorProvider>(logger);
    const auto downloads = std::make_shared<network::DownloadService>(
        std::make_shared<network::HttpClient>(network::HttpClientSettings{}), mirrorProvider, settingsStore, logger);
    const auto updates = std::make_shared<update::UpdateService>(
        logger, logger, downloads, std::make_shared<verification::FileVerifier>(), settingsStore,
        std::make_shared<persistence::UpdaterIniRepository>(logger), std::make_shared<parsers::PatchListParser>(logger),
        std::make_shared<parsers::OptionsFileParser>(logger), std::make_shared<compression::CompressionProviderFactory>());
    // Captures the shared pointer by value, so each holder of a copy also keeps the update engine
    // alive. The options are asked for at each call instead of being fixed at this point.
    const auto currentOptions = [updates] { return updates->GetCurrentOptions(); };
    const auto gameSettings = std::make_shared<persistence::GameSettingsRepository>(logger);

    ui::MainForm::Services services;
    services.DnsMirrorProvider = mirrorProvider;
    services.AccountRepository = std::make_shared<persistence::AccountRepository>(logger, shared, accountOptions);
    services.ProcessScanner = std::make_shared<game::ProcessScanner>(
        logger, std::make_shared<game::SharedMemoryReader>(logger, PlatformDefaults::SharedMemory()), currentOptions,
        PlatformDefaults::ProcessInfo());
    // The window reaches the engine through this adapter, over the same object that currentOptions
    // reads.
    services.UpdateService = std::make_shared<ui::UpdateServiceAdapter>(updates);
    services.DownloadService = downloads;
    services.GameSettingsRepository = gameSettings;
    services.GameLauncher = std::make_shared<game::GameLauncher>(
        logger, settingsStore, currentOptions,
        std::make_shared<game::LoginServerChecker>(logger, settingsStore, PlatformDefaults::NameResolver(),
                                                   PlatformDefaults::TcpConnector()),
        gameSettings,
        game::GameLauncher::Facilities{PlatformDefaults::ProcessInfo(), PlatformDefaults::ProcessStarter(),
                                       PlatformDefaults::WindowSystem(), PlatformDefaults::NetworkAdapters()});

    // Starts from the process's own settings and then overrides two fields, so these assignments
    // have to come after FromProcess.
    ui::MainForm::Settings settings = ui::MainForm::Settings::FromProcess();
    settings.IsOfflineMode = !online;
    settings.VersionText = "1.0.0.0";

    // Declared outside the block because the host must be destroyed before the shared memory is
    // disposed of, while its result is still returned afterwards.
    int exitCode = 0;
    {
        ui::gtk::GtkMainWindowHost host(logger, services, settings);
        Input input{&host.Form()};
        // G_IO_HUP and G_IO_ERR also wake the callback when the other end of a pipe goes away.
        // GLib keeps only the address of input, so the watch must be gone before the block ends.
        input.Source =
            g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, &input);
        exitCode = host.Run();
        // Still set when the window was closed by other means than standard input. Removing an id
        // that no longer exists would make GLib log a critical message.
        if (input.Source != 0) g_source_remove(input.Source);
    }
    shared->Dispose();
    return exitCode;
}
