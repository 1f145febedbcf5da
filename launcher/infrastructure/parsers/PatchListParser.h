#pragma once
// "patchlist.txt": one line per file of the game folder,
//   original|checksum|file name|size|archive size|compression type|version[|old original]
// with hashes in hexadecimal (a decimal number that is too long for it is read as decimal),
// blank lines and lines starting with "#" ("#end" among them) skipped, and a UTF-8 byte-order
// mark and CR LF line ends tolerated. Delta-patch lines (type 1) end up under the entry of the
// file they produce.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/parsers/PatchFile.h"

namespace launcher::infrastructure::parsers {

// Stateless apart from its logger: parses may run at once.
class PatchListParser {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Parsers.PatchListParser";

    explicit PatchListParser(logging::Logger logger);

    // The base entries in the order of their lines, each with its delta patches; never an entry
    // of type 1. Never fails on content: short lines are logged and skipped, malformed numbers
    // read as 0, and a line whose file name would leave the game folder (see
    // FileSystemUtils::GetRelativePathError) is skipped with a warning. An entry identical to an
    // earlier one is dropped (see RemoveDuplicates). urlBase + version + "/" becomes each
    // entry's UrlPath; defaultCompressionType, when given, replaces type 0. Raises
    // OperationCanceled when the token is cancelled at the call; cancelled later, it stops
    // reading and returns what it read so far.
    std::vector<PatchFile> ParseAsync(std::string_view content, std::string_view urlBase,
                                      std::optional<int32_t> defaultCompressionType,
                                      const core::CancellationToken& cancellationToken = {}) const;

    // Adds each delta patch (type 1) to the first entry of the same FileName (exact), another
    // type and the same Original; the patches themselves stay in the list.
    void GroupDiffFiles(std::vector<PatchFile>& files) const;

    // Drops each entry that repeats an earlier one: the same FileName ignoring case and the same
    // Original, Checksum, Size, ArchiveSize, CompressionType and Version. Both would be fetched
    // into one temporary archive. The kept entry takes the dropped one's delta patches for old
    // hashes it has none for. Returns the number dropped. Entries of several lists may be
    // joined and passed here again.
    size_t RemoveDuplicates(std::vector<PatchFile>& files) const;

    // Hexadecimal without prefix, else decimal, else 0 (white space around allowed).
    static uint32_t ParseUInt32(std::string_view text);
    // Optionally signed decimal, else 0.
    static int64_t ParseInt64(std::string_view text);
    static int32_t ParseInt32(std::string_view text);

private:
    logging::Logger _logger;
};

}  // namespace launcher::infrastructure::parsers
