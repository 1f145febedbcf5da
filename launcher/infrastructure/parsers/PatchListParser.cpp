/*
 * Reads patch-list text into entries in two stages. ParseAsync first turns lines into a flat list
 * in which delta patches stand beside base entries; then GroupDiffFiles copies the patches under
 * their bases, the flat patches are erased, and RemoveDuplicates merges repeated entries. That
 * order matters, since patches erased before grouping would be lost, and merging relies on the
 * patches already being attached. Both later stages use hash maps whose keys are views into the
 * entries' own names, so the entries must not move while a map is in use.
 */
#include "launcher/infrastructure/parsers/PatchListParser.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>

#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/core/WhiteSpace.h"
#include "launcher/infrastructure/compression/CompressionType.h"
#include "launcher/infrastructure/parsers/NumberReader.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"

namespace launcher::infrastructure::parsers {
namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr int32_t DiffType = static_cast<int32_t>(compression::CompressionType::ZstdDiff);
// The eighth field, the old hash, is optional; fewer than seven fields make a line invalid.
constexpr size_t RequiredFields = 7;
constexpr size_t ReadFields = 8;

struct Fields {
    std::array<std::string_view, ReadFields> values{};
    size_t count = 0;
};

// Splits at "|", keeping empty fields; only the first eight are kept, all are counted.
Fields Split(std::string_view line) {
    Fields fields;
    size_t start = 0;
    while (true) {
        const size_t bar = line.find('|', start);
        const std::string_view field = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (fields.count < ReadFields) fields.values[fields.count] = field;
        ++fields.count;
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return fields;
}

// Lets "\system\a.dll" and "system\a.dll" name the same file, and is applied before the path check
// so that a leading separator alone does not get a line refused.
std::string_view WithoutLeadingSeparators(std::string_view name) {
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
    return name;
}

// FileName is left out because the caller has already matched it ignoring case; UrlPath and the
// delta patches do not count as content either.
bool SameContent(const PatchFile& a, const PatchFile& b) {
    return a.Original == b.Original && a.Checksum == b.Checksum && a.Size == b.Size &&
           a.ArchiveSize == b.ArchiveSize && a.CompressionType == b.CompressionType && a.Version == b.Version;
}

// Holds a view, not a copy, of the name: a key is valid while the entry it was made from stays in
// place with its name unchanged.
struct BaseKey {
    std::string_view fileName;
    uint32_t original;
    bool operator==(const BaseKey&) const = default;
};
struct BaseKeyHash {
    size_t operator()(const BaseKey& key) const noexcept {
        return std::hash<std::string_view>{}(key.fileName) * 31 + key.original;
    }
};

}  // namespace

PatchListParser::PatchListParser(logging::Logger logger) : _logger(std::move(logger)) {}

std::vector<PatchFile> PatchListParser::ParseAsync(std::string_view content, std::string_view urlBase,
                                                   std::optional<int32_t> defaultCompressionType,
                                                   const core::CancellationToken& cancellationToken) const {
    // Outside the per-line try below, so this cancellation reaches the caller.
    cancellationToken.ThrowIfCancellationRequested();
    if (content.substr(0, Utf8Bom.size()) == Utf8Bom) content.remove_prefix(Utf8Bom.size());

    std::vector<PatchFile> files;
    size_t position = 0;
    while (position < content.size()) {
        size_t end = content.find('\n', position);
        if (end == std::string_view::npos) end = content.size();
        const std::string_view piece = content.substr(position, end - position);
        // When the last line has no line feed, end is content.size() and position passes it, which
        // ends the loop.
        position = end + 1;
        if (piece.empty()) continue;
        // Leaves the loop without raising; the entries read so far still go through grouping and
        // merging.
        if (cancellationToken.IsCancellationRequested()) break;

        const std::string_view line = core::WhiteSpace::Trim(piece);
        if (line.empty() || line.front() == '#') continue;
        // Guards one line at a time. The entry is appended as the last step, so an exception drops
        // that line and leaves no half-filled entry.
        try {
            const Fields fields = Split(line);
            if (fields.count < RequiredFields) {
                _logger.Warning("Invalid patch file line: {Line}", line);
                continue;
            }
            const std::string_view fileName = WithoutLeadingSeparators(fields.values[2]);
            if (auto problem = utils::FileSystemUtils::GetRelativePathError(fileName)) {
                _logger.Warning("Skipped patch file line whose path leaves the game folder ({Reason}): {Line}",
                                *problem, line);
                continue;
            }
            int32_t compressionType = ParseInt32(fields.values[5]);
            // Type 0 is also what an unreadable number turns into, so such a line takes the
            // default as well.
            if (defaultCompressionType && compressionType == 0) {
                compressionType = *defaultCompressionType;
                _logger.Verbose("Overriding compression type for {File}: 0 -> {Type}", fields.values[2], compressionType);
            }

            PatchFile entry;
            entry.Original = ParseUInt32(fields.values[0]);
            entry.Checksum = ParseUInt32(fields.values[1]);
            entry.FileName = std::string(fileName);
            entry.Size = ParseInt64(fields.values[3]);
            entry.ArchiveSize = ParseInt64(fields.values[4]);
            entry.CompressionType = compressionType;
            entry.Version = ParseInt32(fields.values[6]);
            // Tests the type after the default was applied, not the one in the line. Other types
            // keep OldOriginal at 0 even if the line has an eighth field.
            if (fields.count >= ReadFields && compressionType == DiffType) entry.OldOriginal = ParseUInt32(fields.values[7]);
            // Twelve characters cover the longest int32, "-2147483648" with 11, and the closing
            // "/".
            entry.UrlPath.reserve(urlBase.size() + 12);
            entry.UrlPath.append(urlBase).append(std::to_string(entry.Version)).push_back('/');
            files.push_back(std::move(entry));
        } catch (const std::exception& ex) {
            _logger.Error(ex, "Error parsing patch file line: {Line}", line);
        }
    }
    _logger.Information("Parsed {Count} patch files", files.size());

    GroupDiffFiles(files);
    // Grouping has stored copies under the bases, so the flat patches can go. Patches that found
    // no base disappear here too.
    std::erase_if(files, [](const PatchFile& file) { return file.CompressionType == DiffType; });
    RemoveDuplicates(files);
    _logger.Information("After grouping: {Count} base files (diff files moved to DiffFiles dictionary)", files.size());
    return files;
}

void PatchListParser::GroupDiffFiles(std::vector<PatchFile>& files) const {
    // The first base entry of each (name, final hash) that a patch asks for: one pass instead
    // of a search per patch.
    std::unordered_map<BaseKey, size_t, BaseKeyHash> bases;
    // SIZE_MAX marks a base that is asked for but not found yet.
    for (const PatchFile& file : files)
        if (file.CompressionType == DiffType) bases.try_emplace(BaseKey{file.FileName, file.Original}, SIZE_MAX);
    if (bases.empty()) return;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].CompressionType == DiffType) continue;
        const auto wanted = bases.find(BaseKey{files[i].FileName, files[i].Original});
        // Only the first match is taken; a later entry with the same name and hash gets no patches
        // here.
        if (wanted != bases.end() && wanted->second == SIZE_MAX) wanted->second = i;
    }

    for (const PatchFile& patch : files) {
        if (patch.CompressionType != DiffType) continue;
        // The find cannot miss, because the first pass entered a key for each patch in the list.
        const size_t baseIndex = bases.find(BaseKey{patch.FileName, patch.Original})->second;
        if (baseIndex == SIZE_MAX) continue;
        PatchFile& base = files[baseIndex];
        // Passes a copy, so the patch stays in the list. Of two patches with the same OldOriginal
        // the later one wins, as AddDiffFile replaces.
        base.AddDiffFile(patch);
        _logger.Verbose("Grouped diff file {File} (OldOriginal=0x{OldHash:X8}) with base file (Original=0x{Hash:X8})",
                        patch.FileName, patch.OldOriginal, base.Original);
    }
}

size_t PatchListParser::RemoveDuplicates(std::vector<PatchFile>& files) const {
    // First kept entry of each name (ignoring case); further kept entries of the same name but
    // other content are chained behind it.
    std::unordered_map<std::string_view, size_t, core::CaseFolding::IgnoreCaseHash, core::CaseFolding::IgnoreCaseEqual>
        firstByName;
    firstByName.reserve(files.size());
    // Links entries of one name by index. With contents X, Y, Y under one name, entry 1 is chained
    // behind entry 0, and entry 2 walks 0, then 1, matches there and is dropped.
    std::vector<size_t> nextSameName(files.size(), SIZE_MAX);
    std::vector<bool> drop(files.size(), false);
    size_t dropped = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto [first, inserted] = firstByName.try_emplace(files[i].FileName, i);
        if (inserted) continue;
        size_t kept = first->second;
        while (!SameContent(files[kept], files[i]) && nextSameName[kept] != SIZE_MAX) kept = nextSameName[kept];
        if (!SameContent(files[kept], files[i])) {
            nextSameName[kept] = i;
            continue;
        }
        PatchFile& survivor = files[kept];
        // The check comes first because AddDiffFile would replace a patch the survivor already
        // has.
        for (const PatchFile& diff : files[i].DiffFiles())
            if (!survivor.HasDiffFile(diff.OldOriginal)) survivor.AddDiffFile(diff);
        _logger.Debug("Skipped duplicate patch file entry: {File}", files[i].FileName);
        // Marked only, since removing it now would shift the indexes held in the map and the
        // chains.
        drop[i] = true;
        ++dropped;
    }
    if (dropped == 0) return 0;
    firstByName.clear();  // its keys point into the entries about to move
    size_t next = 0;
    for (size_t i = 0; i < files.size(); ++i)
        if (!drop[i]) {
            // Closes the gaps in order; next never exceeds i, and the test avoids moving an entry
            // onto itself. With entry 1 of three dropped, entry 2 moves to place 1 and the list
            // shrinks to two.
            if (next != i) files[next] = std::move(files[i]);
            ++next;
        }
    files.resize(next);
    return dropped;
}

// Hexadecimal is tried first, so "10" reads as 16. "4294967295" is too large as hexadecimal and
// therefore reads as decimal.
uint32_t PatchListParser::ParseUInt32(std::string_view text) {
    if (auto hex = NumberReader::TryParseHexUInt32(text)) return *hex;
    return NumberReader::TryParseUInt32(text).value_or(0);
}

int64_t PatchListParser::ParseInt64(std::string_view text) { return NumberReader::TryParseInt64(text).value_or(0); }

int32_t PatchListParser::ParseInt32(std::string_view text) { return NumberReader::TryParseInt32(text).value_or(0); }

}  // namespace launcher::infrastructure::parsers
