/*
 * Packages one executable for self-update and reports each step on a stream. Run takes an Input,
 * which RunningExecutable can supply, hashes the file, compresses it into the same folder, then
 * writes a descriptor from the values gathered on the way. The descriptor comes last, so a failure
 * in an earlier step leaves any existing launcher.xml as it was. A failed step ends with a message
 * on the stream and a return of 1.
 */
#include "launcher/application/PublishMode.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "launcher/application/ConsoleFailureReport.h"
#include "launcher/application/configuration/ExecutableVersion.h"
#include "launcher/core/AtomicFile.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/ZstdNative.h"
#include "launcher/infrastructure/selfupdate/LauncherXml.h"
#include "launcher/platform/CurrentExecutable.h"

namespace launcher::application {
namespace fs = std::filesystem;
using infrastructure::compression::LzmaNative;
using infrastructure::compression::ZstdNative;

// Clock stays empty here, so Run stamps the descriptor with the system time.
PublishMode::Input PublishMode::RunningExecutable() {
    return {platform::CurrentExecutable::Path(), configuration::ExecutableVersion::Text(), {}};
}

// gmtime_r fills the local tm rather than a shared static one. The epoch gives "1970-01-01
// 00:00:00", 19 characters plus the terminator, which fits the buffer.
std::string PublishMode::FormatUtc(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

int PublishMode::Run(std::ostream& out, const Input& input) {
    try {
        out << "=== Launcher Publish Mode ===\n\n" << std::flush;
        std::error_code ec;
        // With the error_code overload a failed lookup counts as "does not exist", so it ends in
        // this message instead of an exception.
        if (!input.ExecutablePath || !fs::exists(*input.ExecutablePath, ec)) {
            out << "ERROR: Cannot determine current executable path\n" << std::flush;
            return 1;
        }
        const fs::path executable = *input.ExecutablePath;
        const fs::path folder = executable.parent_path();
        out << "Executable: " << executable.filename().string() << "\n"
            << "Directory: " << folder.string() << "\n\n";

        const std::string version = input.Version.empty() ? "1.0.0.0" : input.Version;
        out << "Version: " << version << "\n";

        out << "Calculating XXHash... " << std::flush;
        std::uint32_t hash = 0;
        const std::int32_t hashCode = ZstdNative::xxhash32_file(executable.string(), hash);
        if (hashCode != 0) {
            out << "FAILED\nERROR: Failed to calculate hash (code: " << hashCode << ")\n" << std::flush;
            return 1;
        }
        char hex[16];
        // Zero-padded to eight digits: a hash of 0xAB12 prints as 0x0000AB12. The descriptor gets
        // the number itself, not this text.
        std::snprintf(hex, sizeof hex, "0x%08X", hash);
        out << hex << "\n";

        const std::string archiveName = executable.stem().string() + "." + version + ".a.zst";
        const fs::path archivePath = folder / archiveName;
        // The size of the uncompressed executable. It goes to the compressor and later into the
        // descriptor, where Size and Hash therefore both describe the executable and not the
        // archive.
        const std::uintmax_t size = fs::file_size(executable);
        out << "Compressing to " << archiveName << "... " << std::flush;
        const std::int32_t compressCode = LzmaNative::lzma_compress_file(
            executable.string(), archivePath.string(), static_cast<std::size_t>(size), CompressionLevel, {});
        if (compressCode != 0) {
            out << "FAILED\nERROR: Compression failed: " << LzmaNative::lzma_get_last_error() << " (code: " << compressCode
                << ")\n"
                << std::flush;
            return 1;
        }
        // file_size throws when the archive is absent, which leads to the catch below before a
        // descriptor is written.
        out << "Done (" << fs::file_size(archivePath) << " bytes)\n";

        const fs::path descriptorPath = folder / std::string(infrastructure::selfupdate::LauncherXml::FileName);
        out << "Creating launcher.xml... " << std::flush;
        infrastructure::selfupdate::LauncherXml descriptor;
        descriptor.Version = version;
        descriptor.Hash = hash;
        descriptor.Size = static_cast<std::int64_t>(size);
        descriptor.Name = archiveName;
        descriptor.Date = FormatUtc(input.Clock ? input.Clock() : std::chrono::system_clock::now());
        core::AtomicFile::WriteAllText(descriptorPath, descriptor.ToXml());
        out << "Done\n\n";

        out << "=== Publish Complete ===\n"
            << "  launcher.xml: " << descriptorPath.string() << "\n"
            << "  " << archiveName << ": " << archivePath.string() << "\n\n"
            << std::flush;
        return 0;
    } catch (const std::exception& ex) {
        ConsoleFailureReport::Write(out, ex);
        return 1;
    }
}

}  // namespace launcher::application
