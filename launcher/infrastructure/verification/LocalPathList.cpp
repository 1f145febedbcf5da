/*
 * Keeps pathlist.xml and an in-memory map of its entries, the map answering lookups by path.
 * Loading reads the file into the map and a cached XML document; recording edits that document,
 * writes it out whole and only then updates the map. The document carries a stamp taken with stat,
 * and recording parses the file again when the stamp no longer matches. File work and the cached
 * document are guarded by _lock, the map by _mapLock; _lock is taken first where both are needed.
 * Lookups take only _mapLock and so do not wait for disk work.
 */
#include "launcher/infrastructure/verification/LocalPathList.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iterator>
#include <system_error>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/RegularFile.h"
#include "launcher/infrastructure/parsers/NumberReader.h"
#include "launcher/infrastructure/parsers/XmlDocumentReader.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"

namespace launcher::infrastructure::verification {
namespace {

namespace fs = std::filesystem;
using parsers::NumberReader;
using parsers::PatchFile;
using parsers::XmlDocumentReader;

// Eight hexadecimal digits are the 32 bits of a uint32_t, FFFFFFFF at most.
constexpr size_t MaxHexDigits = 8;

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// present. Any failure of lstat counts as absent.
bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Hex(uint32_t value) {
    // Eight digits and the terminating zero. There is no padding: 6699 gives "1A2B" and 0 gives
    // "0".
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// An element read from a file may lack the attribute, so it is added when missing; setting a value
// on pugixml's null attribute would do nothing.
void SetAttribute(pugi::xml_node& element, const char* name, const std::string& value) {
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) attribute = element.append_attribute(name);
    attribute.set_value(value.c_str());
}

// pugixml hands the output over in pieces, so each call appends to the text.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The entry of one "archive" element; raises FormatError when "size" is present but no number.
PatchFile ReadEntry(const pugi::xml_node& element) {
    PatchFile entry;
    entry.FileName = element.attribute("filename").value();
    // Without the attribute, Size keeps the default PatchFile gives it; only a present but
    // unreadable size is an error.
    if (const pugi::xml_attribute size = element.attribute("size")) {
        const std::optional<int64_t> value = NumberReader::TryParseInt64(size.value());
        if (!value) throw core::FormatError(std::string("The size \"") + size.value() + "\" is not a decimal integer.");
        entry.Size = *value;
    }
    // The two hashes are read leniently, unlike the size: a missing attribute arrives as empty
    // text and becomes 0, and the entry is kept.
    entry.Checksum = LocalPathList::ParseHexUInt32(element.attribute("checksum").value());
    entry.Original = LocalPathList::ParseHexUInt32(element.attribute("original").value());
    return entry;
}

}  // namespace

bool LocalPathList::FileStamp::operator==(const FileStamp& other) const {
    // timespec has no comparison of its own, so seconds and nanoseconds are compared one by one.
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec;
}

// Members are initialised in the order the header declares them, so _gameFolder is already filled
// when the path is joined from it; the parameter has been moved from by then.
LocalPathList::LocalPathList(logging::Logger logger, fs::path gameFolder)
    : _gameFolder(std::move(gameFolder)),
      _pathListFilePath(_gameFolder / PathListFileName),
      _logger(std::move(logger)) {}

// Loading and recording resolve the path afresh on each call; FilePath() returns the plain join
// instead.
fs::path LocalPathList::ResolvedFilePath() const {
    return utils::FileSystemUtils::ResolveInside(_gameFolder, PathListFileName);
}

// stat follows links, so the stamp describes the target's state. No stamp means the file could not
// be examined, and recording then reads anew.
std::optional<LocalPathList::FileStamp> LocalPathList::StampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

pugi::xml_document LocalPathList::CreateNewDocument() {
    pugi::xml_document document;
    // The declaration has to be the first child: WriteDocument looks for it there and would
    // otherwise add another.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");
    document.append_child("list").append_attribute("version").set_value(LocalListVersion);
    return document;
}

uint32_t LocalPathList::ParseHexUInt32(std::string_view text) {
    return NumberReader::TryParseHexUInt32(text, MaxHexDigits).value_or(0);
}

// Has to run after the document has its final content, since the keys and nodes refer into it;
// replacing the document afterwards would leave them dangling.
void LocalPathList::BuildIndex(CachedDocument& cached) {
    cached.Index.clear();
    const pugi::xml_node root = cached.Document.document_element();
    cached.Index.reserve(static_cast<size_t>(std::distance(root.children("archive").begin(), root.children("archive").end())));
    // Every element under each name is kept: a file written elsewhere may hold names equal but
    // for case, and recording then updates them all instead of failing.
    for (pugi::xml_node element : root.children("archive"))
        cached.Index.emplace(element.attribute("filename").value(), element);
}

// Callers build the new map before taking the lock, so a lookup sees either the old map or the new
// one, never a half-filled one.
void LocalPathList::ReplaceMap(FileMap map) {
    std::lock_guard guard(_mapLock);
    _localFiles = std::move(map);
}

std::optional<PatchFile> LocalPathList::GetFileInfo(std::string_view path) const {
    std::lock_guard guard(_mapLock);
    const auto found = _localFiles.find(path);
    if (found == _localFiles.end()) return std::nullopt;
    // A copy is returned, because a reference could be invalidated by a load or a record as soon
    // as the lock is released.
    return found->second;
}

bool LocalPathList::Contains(std::string_view path) const {
    std::lock_guard guard(_mapLock);
    return _localFiles.find(path) != _localFiles.end();
}

void LocalPathList::LoadAsync(const core::CancellationToken& cancellationToken) {
    // Taken outside the try block, so a cancellation reaches the caller instead of being logged as
    // a failed load.
    auto guard = _lock.Acquire(cancellationToken);
    // Dropped first, so that the early returns below leave no old document behind; the next record
    // then reads the file or starts a new one.
    _cached.reset();
    try {
        const fs::path path = ResolvedFilePath();
        if (!Exists(path)) {
            _logger.Debug("pathlist.xml not found, starting fresh");
            ReplaceMap({});
            return;
        }
        auto cached = std::make_unique<CachedDocument>();
        // The stamp is taken before the read. If the file is replaced in between, the older stamp
        // fails to match later and the file is read again; the other order could pair old content
        // with a new stamp.
        cached->Stamp = StampOf(path);
        // Read outside the inner try block: a file that cannot be read goes to the outer handler
        // and stays on disk, while one that fails to parse is deleted.
        const std::string bytes = ini::RegularFile::ReadAllBytes(path);
        pugi::xml_node root;
        try {
            root = XmlDocumentReader::Parse(cached->Document, bytes, XmlDocumentReader::SpaceText::Drop);
            if (!root) throw core::FormatError("The XML has no root element.");
        } catch (const core::FormatError& ex) {
            _logger.Error(ex, "Failed to parse pathlist.xml (corrupted), deleting and starting fresh");
            std::error_code ec;
            // A failed deletion is only logged, and the map is emptied all the same.
            fs::remove(path, ec);
            if (ec) _logger.Error(core::IoError(ec.message(), ec.value()), "Failed to delete corrupted pathlist.xml");
            ReplaceMap({});
            return;
        }

        // A version that is no number counts as none.
        const int32_t version = NumberReader::TryParseInt32(root.attribute("version").value()).value_or(0);
        // A missing version counts as 0 too. Version 1 and anything higher is loaded.
        if (version <= 0) {
            _logger.Warning("pathlist.xml version {OldVersion} is outdated (current: {NewVersion}), deleting", version,
                            LocalListVersion);
            // This form of remove throws on failure; the outer handler then logs it and empties
            // the map as well.
            fs::remove(path);
            ReplaceMap({});
            return;
        }

        FileMap files;
        for (const pugi::xml_node& element : root.children("archive")) {
            // Caught per element, so one bad size costs that entry alone.
            try {
                PatchFile entry = ReadEntry(element);
                if (entry.FileName.empty()) continue;
                // The key is a separate copy because the entry itself is moved in the same call.
                // Of names equal but for case the last entry wins, while the map keeps the first
                // one's spelling as key.
                std::string key = entry.FileName;
                files.insert_or_assign(std::move(key), std::move(entry));
            } catch (const std::exception& ex) {
                _logger.Warning(ex, "Failed to parse archive node in pathlist.xml");
            }
        }
        // Counted now, as the map is moved away on the next line.
        const size_t count = files.size();
        ReplaceMap(std::move(files));
        _logger.Debug("Loaded {Count} files from pathlist.xml", count);
        // The index also covers elements the map left out, such as one with a bad size; recording
        // that name repairs the element instead of adding a second.
        BuildIndex(*cached);
        _cached = std::move(cached);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to load pathlist.xml");
        ReplaceMap({});
        _cached.reset();
    }
}

void LocalPathList::AddOrUpdateBatchAsync(std::span<const PatchFile> files,
                                          const core::CancellationToken& cancellationToken) {
    // Returns before the lock, so a cancelled token goes unnoticed for an empty batch.
    if (files.empty()) return;
    Record(files, true, cancellationToken);
}

void LocalPathList::AddOrUpdateAsync(const PatchFile& file, const core::CancellationToken& cancellationToken) {
    Record(std::span<const PatchFile>(&file, 1), false, cancellationToken);
}

// Unlike loading, this deletes nothing: content that cannot be used is given up for a new
// document, and the write that follows replaces the file.
std::unique_ptr<LocalPathList::CachedDocument> LocalPathList::ReadForRecording(const fs::path& path) {
    auto cached = std::make_unique<CachedDocument>();
    if (Exists(path)) {
        cached->Stamp = StampOf(path);
        try {
            const std::string bytes = ini::RegularFile::ReadAllBytes(path);
            if (!XmlDocumentReader::Parse(cached->Document, bytes, XmlDocumentReader::SpaceText::Drop))
                cached->Document = CreateNewDocument();
        } catch (const std::exception& ex) {
            _logger.Warning(ex, "Failed to load pathlist.xml, creating new");
            cached->Document = CreateNewDocument();
        }
    } else {
        // No stamp is set here; WriteDocument sets it once the file exists.
        cached->Document = CreateNewDocument();
    }
    BuildIndex(*cached);
    return cached;
}

void LocalPathList::WriteDocument(const fs::path& path, CachedDocument& cached) {
    pugi::xml_node first = cached.Document.first_child();
    // A parsed document may come without its declaration. An empty document gives a null first
    // child, whose type differs too, so it also gets one.
    if (first.type() != pugi::node_declaration) {
        pugi::xml_node declaration = cached.Document.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        declaration.append_attribute("encoding").set_value("utf-8");
    }
    StringWriter writer;
    cached.Document.save(writer, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf8);
    // With an empty game folder there is nothing to create, and create_directories would report an
    // error for the empty path.
    if (!_gameFolder.empty()) {
        std::error_code ec;
        fs::create_directories(_gameFolder, ec);
        if (ec) throw core::IoError("Could not create the folder " + _gameFolder.string() + ": " + ec.message(), ec.value());
    }
    core::AtomicFile::WriteAllText(path, writer.text);
    // Stamped after the write, so the next record recognises the file and skips the parse.
    cached.Stamp = StampOf(path);
}

void LocalPathList::Record(std::span<const PatchFile> files, bool batch,
                           const core::CancellationToken& cancellationToken) {
    auto guard = _lock.Acquire(cancellationToken);
    if (batch) _logger.Debug("Batch updating {Count} files in pathlist.xml", files.size());
    try {
        const fs::path path = ResolvedFilePath();
        // The document of our own last write stands for the file as long as nobody replaced it:
        // recording one unpacked file then costs the write alone, not a parse of every entry.
        if (!_cached || !_cached->Stamp || _cached->Stamp != StampOf(path)) {
            _cached.reset();
            _cached = ReadForRecording(path);
        }
        pugi::xml_node root = _cached->Document.document_element();
        for (const PatchFile& file : files) {
            if (file.FileName.empty()) continue;
            const std::string size = std::to_string(file.Size);
            const std::string checksum = Hex(file.Checksum);
            const std::string original = Hex(file.Original);
            const auto [begin, end] = _cached->Index.equal_range(file.FileName);
            if (begin == end) {
                pugi::xml_node element = root.append_child("archive");
                pugi::xml_attribute name = element.append_attribute("filename");
                name.set_value(file.FileName.c_str());
                element.append_attribute("size").set_value(size.c_str());
                element.append_attribute("checksum").set_value(checksum.c_str());
                element.append_attribute("original").set_value(original.c_str());
                // The key must view the text held by the document, not file.FileName, which
                // belongs to the caller and may be gone by the next record.
                _cached->Index.emplace(name.value(), element);  // a later file of the same name updates it
                continue;
            }
            for (auto it = begin; it != end; ++it) {
                // The filename attribute is left alone, since the index keys view its characters.
                SetAttribute(it->second, "size", size);
                SetAttribute(it->second, "checksum", checksum);
                SetAttribute(it->second, "original", original);
            }
        }
        WriteDocument(path, *_cached);
    } catch (...) {
        _cached.reset();  // the document may hold changes the file does not
        throw;
    }

    {
        // Reached only after a successful write, so a failed one leaves the map as it was. Of
        // equal names in a batch the last one wins, as in the document.
        std::lock_guard mapGuard(_mapLock);
        for (const PatchFile& file : files)
            if (!file.FileName.empty()) _localFiles.insert_or_assign(file.FileName, file);
    }
    if (batch) _logger.Debug("Batch update complete");
}

}  // namespace launcher::infrastructure::verification
