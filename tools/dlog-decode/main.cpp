// dlog-decode: prints the records of scrambled launcher log files, one record a line.
//   dlog-decode --settings launcher-installation.ini Logs/Launcher_20260101120000.dlog
//   dlog-decode --table <512 hex digits> file.dlog ...
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "launcher/application/configuration/InstallationSettings.h"
#include "launcher/infrastructure/logging/DlogDecoder.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: dlog-decode (--settings <installation ini> | --table <512 hex digits>) <file.dlog>...\n"
                 "Without --settings or --table the installation file beside this tool is used.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using launcher::application::configuration::InstallationSettings;
    using launcher::infrastructure::logging::DlogDecoder;

    DlogDecoder::Table table{};
    bool haveTable = false;
    std::vector<std::string> files;
    std::string settingsPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--table" && i + 1 < argc) {
            if (!DlogDecoder::ParseTable(argv[++i], table)) {
                std::fprintf(stderr, "dlog-decode: the table must be 512 hexadecimal digits\n");
                return 2;
            }
            haveTable = true;
        } else if (arg == "--settings" && i + 1 < argc) {
            settingsPath = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return Usage();

    try {
        if (!haveTable) {
            auto settings = InstallationSettings::Load(settingsPath.empty() ? InstallationSettings::DefaultPath()
                                                                            : std::filesystem::path(settingsPath));
            if (!settings.LogScrambleTable()) {
                std::fprintf(stderr, "dlog-decode: %s has no usable %s; reading the records as plain text\n",
                             settings.SourcePath().c_str(), std::string(InstallationSettings::LogScrambleTableKey).c_str());
            } else {
                table = *settings.LogScrambleTable();
            }
        }
        for (const auto& file : files) {
            for (const auto& record : DlogDecoder::DecodeFile(file, table)) {
                std::fwrite(record.data(), 1, record.size(), stdout);
                std::fputc('\n', stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dlog-decode: %s\n", e.what());
        return 1;
    }
    return 0;
}
