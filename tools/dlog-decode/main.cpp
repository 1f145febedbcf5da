// dlog-decode: prints the records of scrambled launcher log files, one record a line.
//   dlog-decode --settings launcher-installation.ini Logs/Launcher_20260101120000.dlog
//   dlog-decode --table <512 hex digits> file.dlog ...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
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
    // Each file is streamed to the output as it is decoded. A file that cannot be read is
    // reported and the others are still decoded; any failure makes the exit status 1.
    int status = 0;
    for (const auto& file : files) {
        try {
            DlogDecoder::DecodeFile(file, table, [](std::string_view text, bool recordEnds) {
                if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
                    (recordEnds && std::fputc('\n', stdout) == EOF))
                    throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dlog-decode: %s\n", e.what());  // the reader names the file
            status = 1;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dlog-decode: cannot write the output: %s\n", std::strerror(errno));
        status = 1;
    }
    return status;
}
