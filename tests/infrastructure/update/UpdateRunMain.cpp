// One update run in a process of its own, so that a test can kill it in the middle:
//
//   update_run_child --mirror URL --ca FILE --key KEY --game DIR --data DIR [--check quick|medium|full]
//
// Prints one line per progress report ("report <status>|<current>/<total>|<file name>|<file
// bytes>") and, at the end, "result true" or "result false"; exits with 0 after a successful
// run, else 1.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "infrastructure/network/NetworkTestSupport.h"
#include "launcher/core/Progress.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/infrastructure/verification/FileVerifier.h"

using namespace launcher;
using namespace launcher::infrastructure;

// Wires the real download, parsing, verification and storage classes together; only the DNS lookup
// is faked, so that the mirror is the one given on the command line. Exit code 2 means a missing
// argument, apart from the 1 of a run that failed.
int main(int argc, char** argv) {
    // The default goes in first, so a --check on the command line overwrites it.
    std::map<std::string, std::string> args{{"--check", "full"}};
    // Reads the arguments in pairs. A last option without a value is dropped, a repeated one keeps
    // its last value, and an unknown one is stored but not used.
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* required : {"--mirror", "--ca", "--game", "--data"}) {
        if (!args.count(required)) {
            std::cerr << "missing " << required << "\n";
            return 2;
        }
    }
    const std::filesystem::path data = args["--data"];
    network::HttpClientSettings http;
    http.AccessKey = args["--key"];
    http.ExtraCaFile = args["--ca"];
    // The settings and updater.ini live in the data folder, apart from the game, so a second
    // process given the same two folders continues from what a killed one left.
    auto settings = std::make_shared<persistence::OptionsRepository>(logging::Logger(), data / "launcher-settings.json");
    auto dns = std::make_shared<tests::network::FakeDnsProvider>(std::vector<std::string>{args["--mirror"]});
    auto downloads = std::make_shared<network::DownloadService>(
        std::make_shared<network::HttpClient>(http),
        std::make_shared<network::dns::DnsMirrorProvider>(std::vector<std::shared_ptr<network::dns::IDnsProvider>>{dns}),
        settings, logging::Logger(), false, "mirrors.test");
    update::UpdateService::Environment environment;
    // A fixed culture keeps the run from depending on the locale of the machine.
    environment.CultureName = [] { return std::string("ru_RU.UTF-8"); };
    update::UpdateService service(
        logging::Logger(), logging::Logger(), downloads, std::make_shared<verification::FileVerifier>(), settings,
        std::make_shared<persistence::UpdaterIniRepository>(logging::Logger(), data / "updater.ini"),
        std::make_shared<parsers::PatchListParser>(logging::Logger()),
        std::make_shared<parsers::OptionsFileParser>(logging::Logger()),
        std::make_shared<compression::CompressionProviderFactory>(), args["--game"], std::nullopt, environment);

    core::Progress<domain::UpdateProgress> progress([](const domain::UpdateProgress& p) {
        // Optional fields that are not set print as empty text, so a line keeps its number of
        // separators.
        std::printf("report %s|%d/%d|%s|%lld\n", p.Status.value_or("").c_str(), p.CurrentFile, p.TotalFiles,
                    p.CurrentFileName.value_or("").c_str(), static_cast<long long>(p.CurrentFileBytes));
        // Output to a pipe is buffered in blocks; without a flush per line, the reports before a
        // kill would be lost with the process.
        std::fflush(stdout);
    });
    // A value other than quick or medium, a misspelt one included, runs the full check.
    const std::string check = args["--check"];
    const domain::CheckType type = check == "quick"    ? domain::CheckType::QuickCheck
                                   : check == "medium" ? domain::CheckType::MediumCheck
                                                       : domain::CheckType::FullCheck;
    const bool result = service.StartUpdateAsync(type, progress);
    // Reached only when the run has returned, so output without this line means the process ended
    // in the middle.
    std::printf("result %s\n", result ? "true" : "false");
    return result ? 0 : 1;
}
