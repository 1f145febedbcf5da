#pragma once
// "--publish": turns an executable into a self-update package beside it: the LZMA-alone
// archive stem.version.a.zst (despite the name) and the descriptor "launcher.xml". The report
// goes to the given stream; nothing is logged. Uploading the two files to the mirrors, and
// signing the executable (stem.version.a.zst.sig), are the publisher's steps.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace launcher::application {

class PublishMode {
public:
    static constexpr int CompressionLevel = 9;

    struct Input {
        std::optional<std::filesystem::path> ExecutablePath;  // none: the platform gave none
        std::string Version;                                  // four components; empty: "1.0.0.0"
        std::function<std::chrono::system_clock::time_point()> Clock;  // empty: the system clock
    };
    // The running executable with the build's version.
    static Input RunningExecutable();

    // 0 when both files were written, else 1 (with the reason on `out`).
    static int Run(std::ostream& out, const Input& input);

    // "yyyy-MM-dd HH:mm:ss" in UTC.
    static std::string FormatUtc(std::chrono::system_clock::time_point time);
};

}  // namespace launcher::application
