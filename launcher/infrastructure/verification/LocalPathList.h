#pragma once
// "pathlist.xml" in the game folder: the patch-list files the update engine found good, each
// with its relative path, size and the two xxHash32 values of the patch list. Nothing decides
// on it yet; it is a record.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <list version="1">
//     <archive filename="system\kv.exe" size="1024" checksum="1A2B" original="3C4D" />
//   </list>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/SemaphoreSlim.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/parsers/PatchFile.h"

namespace launcher::infrastructure::verification {

// Loading and recording run one at a time under a one-slot lock, each reading and writing the
// file within it; the in-memory map has a short lock of its own for the lookups. Every record
// replaces the whole file atomically, so a failed write leaves the previous file whole.
class LocalPathList {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Verification.LocalPathList";
    static constexpr std::string_view PathListFileName = "pathlist.xml";

    LocalPathList(logging::Logger logger, std::filesystem::path gameFolder);

    // Replaces the in-memory map with the file's entries. Never fails: a missing file gives an
    // empty map, a corrupt one or one older than the format version is deleted. Raises only
    // OperationCanceled, when the token is cancelled before the lock is taken.
    void LoadAsync(const core::CancellationToken& cancellationToken = {});

    // Records the files (skipping those without a path) with one write of the file; an entry
    // whose name equals a file's path ignoring case is updated and keeps its name as written.
    // An empty batch touches nothing. Raises the write's failure (IoError) or OperationCanceled.
    void AddOrUpdateBatchAsync(std::span<const parsers::PatchFile> files,
                               const core::CancellationToken& cancellationToken = {});
    // The same for one file.
    void AddOrUpdateAsync(const parsers::PatchFile& file, const core::CancellationToken& cancellationToken = {});

    // The entry recorded or loaded under that path (ignoring case).
    std::optional<parsers::PatchFile> GetFileInfo(std::string_view path) const;
    bool Contains(std::string_view path) const;

    // A document holding only the root "list" with "version" 1.
    static pugi::xml_document CreateNewDocument();
    // The hexadecimal value (at most eight digits, white space around allowed), 0 for empty or
    // unreadable text.
    static uint32_t ParseHexUInt32(std::string_view text);

    // The game folder combined with "pathlist.xml".
    const std::filesystem::path& FilePath() const noexcept { return _pathListFilePath; }

private:
    static constexpr int32_t LocalListVersion = 1;

    // Identifies one state of the file, so that a document still in memory is known to match it.
    // (A rewrite in place that keeps size and modification time would pass; only this class
    // writes the file, and it always replaces it with a new inode.)
    struct FileStamp {
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        timespec Modified{};
        bool operator==(const FileStamp& other) const;
    };
    // The file as last read or written: its document and its "archive" elements by name,
    // ignoring case (keys point at the names inside the document, which never change).
    struct CachedDocument {
        pugi::xml_document Document;
        std::unordered_multimap<std::string_view, pugi::xml_node, core::CaseFolding::IgnoreCaseHash,
                                core::CaseFolding::IgnoreCaseEqual>
            Index;
        std::optional<FileStamp> Stamp;
    };
    using FileMap = std::unordered_map<std::string, parsers::PatchFile, core::CaseFolding::IgnoreCaseHash,
                                       core::CaseFolding::IgnoreCaseEqual>;

    void Record(std::span<const parsers::PatchFile> files, bool batch, const core::CancellationToken& cancellationToken);
    std::unique_ptr<CachedDocument> ReadForRecording(const std::filesystem::path& path);
    void WriteDocument(const std::filesystem::path& path, CachedDocument& cached);
    std::filesystem::path ResolvedFilePath() const;
    static std::optional<FileStamp> StampOf(const std::filesystem::path& path);
    static void BuildIndex(CachedDocument& cached);
    void ReplaceMap(FileMap map);

    std::filesystem::path _gameFolder;
    std::filesystem::path _pathListFilePath;
    logging::Logger _logger;
    core::SemaphoreSlim _lock;
    std::unique_ptr<CachedDocument> _cached;  // under _lock
    mutable std::mutex _mapLock;
    FileMap _localFiles;  // under _mapLock
};

}  // namespace launcher::infrastructure::verification
