/*
 * Makes up a game and renders it as the files a mirror serves: an options XML, patch lists,
 * archives and delta patches. Standard fills Files from a seed; Publish compresses and hashes them
 * and writes the list lines that describe them; PublishTo stores the result on disk. Install puts
 * a game folder into a chosen state, and IsCurrent and IsOld compare it with the same contents
 * afterwards. The List of each file must match the Key of an entry in Lists, or Publish throws.
 */
#include "game/TestGame.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "launcher_native.h"

namespace launcher::tests::game {
namespace {

namespace fs = std::filesystem;

// Game paths are kept with backslashes, as the patch lists write them; disk paths and published
// names need slashes.
std::string Native(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Pads to eight digits, so 255 becomes "000000FF"; the ninth byte is the terminator.
std::string Hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    // Published paths are nested, and opening a stream does not create folders.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A scratch folder for the codec calls, removed with its content.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "test-game-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        _path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    const fs::path& path() const { return _path; }

private:
    fs::path _path;
};

// The codecs work on files, so the content goes through fixed names in the scratch folder. Calls
// sharing one Scratch overwrite each other's files and must not overlap. Type 10 is packed with
// LZMA, any other type with zstd.
std::string Archive(const std::string& content, int32_t type, const Scratch& scratch) {
    const fs::path source = scratch.path() / "source";
    const fs::path target = scratch.path() / "archive";
    WriteAll(source, content);
    int32_t code = 0;
    if (type == 10)
        code = lzma_compress_file(source.c_str(), target.c_str(), content.size(), 5, nullptr);
    else
        code = zstd_compress_file(source.c_str(), target.c_str(), 3);
    if (code != 0) throw std::runtime_error("cannot compress a test file (code " + std::to_string(code) + ")");
    return ReadAll(target);
}

std::string Delta(const std::string& oldContent, const std::string& content, const Scratch& scratch) {
    const fs::path oldFile = scratch.path() / "old";
    const fs::path newFile = scratch.path() / "new";
    const fs::path diff = scratch.path() / "diff";
    WriteAll(oldFile, oldContent);
    WriteAll(newFile, content);
    const int32_t code = hdiff_create_diff(oldFile.c_str(), newFile.c_str(), diff.c_str());
    if (code != 0) throw std::runtime_error("cannot create a delta patch (code " + std::to_string(code) + ")");
    return ReadAll(diff);
}

// Types 0 and 10 share an ending, so the name alone does not tell the codec; the type field of the
// list line does.
std::string Extension(int32_t type) {
    switch (type) {
        case 0:
        case 10: return ".a.zst";
        case 1: return ".d.zst";
        case 2: return ".zst";
        default: return "";
    }
}

}  // namespace

// Empty content gets 0 by convention, without asking xxHash, whose own result for no bytes is not
// 0.
uint32_t TestGame::Hash(const std::string& bytes) { return bytes.empty() ? 0 : xxhash32_buffer(bytes.data(), bytes.size()); }

// Mixes repeated words with runs of raw bytes, so the content compresses but not to almost
// nothing. The same size and seed give the same bytes.
std::string TestGame::Content(size_t size, uint32_t seed) {
    static const char* const words[] = {"velmaride ", "archive ", "texture ", "sound ", "model ", "shader ",
                                        "quest ",     "npc ",     "\x01\x02", "map ",   "\xff\xfe", "level "};
    // A xorshift generator stays at zero once it is there; the added constant keeps seed 0 from
    // starting there. The unsigned arithmetic wraps by design.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        const uint32_t r = next();
        if (r % 5 == 0) {
            for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>(next()));
        } else {
            text += words[r % std::size(words)];
        }
    }
    // The last piece may overshoot by a few bytes, which the 16 spare bytes reserved above cover.
    text.resize(size);
    return text;
}

TestGame TestGame::Standard(size_t count, uint32_t seed) {
    // Eight files use each folder once, and the delta step below needs the files at 1 and 2.
    if (count < 8) count = 8;
    static const char* const folders[] = {"system",         "system\\data", "textures",  "sound\\voice",
                                          "Interface\\ui",  "текстуры",     "my mods",   "maps"};
    TestGame game;
    for (size_t i = 0; i < count; ++i) {
        GameFile file;
        const std::string folder = folders[i % std::size(folders)];
        file.Path = folder + "\\" + (i % 9 == 4 ? "файл " + std::to_string(i) + ".txt" : "file_" + std::to_string(i) + ".dat");
        static const int32_t types[] = {0, 2, 10};
        file.CompressionType = types[i % 3];
        // File 7 goes to "all", file 8 to "ru" and files 0 to 6 to the unnamed list; the pattern
        // repeats every ten.
        file.List = i % 10 == 7 ? "all" : i % 10 == 8 ? "ru" : "";
        file.Version = 1 + static_cast<int32_t>(i % 5);
        // Sizes run from 300 to 24299. For i = 1 and seed 1, 112648 % 24000 is 16648, which gives
        // 16948 bytes.
        size_t size = 300 + (i * 7919 + seed * 104729) % 24000;
        // A few files above a mebibyte, so that transfers report progress in between.
        if (i % 17 == 3) {
            size = 1'600'000 + i * 1000;
            // Large files avoid LZMA: file 3 has 1603000 bytes and type 2, file 20 has 1620000
            // bytes and type 0.
            file.CompressionType = i % 2 == 0 ? 0 : 2;
        }
        file.Content = Content(size, static_cast<uint32_t>(seed * 1000003u + i));
        game.Files.push_back(std::move(file));
    }
    // Two files with an older state that a delta patch turns into the new one.
    for (size_t i : {size_t{1}, size_t{2}}) {
        std::string old = game.Files[i].Content;
        // Alters 64 bytes from one third in; XOR with a nonzero value changes each of them. With
        // 16948 bytes these are 5649 to 5712, and the tail makes the old file 16958 bytes long, so
        // size and content both differ.
        for (size_t k = old.size() / 3; k < old.size() / 3 + 64 && k < old.size(); ++k) old[k] = static_cast<char>(old[k] ^ 0x5A);
        old += "older tail";
        game.Files[i].OldContent = std::move(old);
    }
    return game;
}

const GameList& TestGame::ListOf(const GameFile& file) const {
    for (const auto& list : Lists)
        if (list.Key == file.List) return list;
    throw std::invalid_argument("no list \"" + file.List + "\" for " + file.Path);
}

std::string TestGame::ArchiveName(const GameFile& file) { return file.Path + Extension(file.CompressionType); }

std::string TestGame::OptionsXml() const {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<options>\n";
    for (const auto& url : MirrorUrls) xml << "  <url>" << url << "</url>\n";
    for (const auto& server : LoginServers) xml << "  <login_ips>" << server << "</login_ips>\n";
    for (const auto& list : Lists) {
        xml << "  <patchlist";
        // The list with the empty key is written without a lang attribute.
        if (!list.Key.empty()) xml << " lang=\"" << list.Key << "\"";
        xml << " version=\"" << list.Version << "\">" << list.Url << "</patchlist>\n";
    }
    xml << "  <full_check days=\"7\"/>\n";
    if (DefaultCompressionType) xml << "  <compression type=\"" << *DefaultCompressionType << "\"/>\n";
    xml << "  <run>\n    <program>system\\game.exe</program>\n  </run>\n";
    // Optional sections are left out altogether when they have no entries, not written as empty
    // elements.
    if (!HardCheckFiles.empty()) {
        xml << "  <hard_check>\n";
        for (const auto& mask : HardCheckFiles) xml << "    <mask>" << mask << "</mask>\n";
        xml << "  </hard_check>\n";
    }
    if (!SoftCheckFiles.empty()) {
        xml << "  <soft_check>\n";
        for (const auto& mask : SoftCheckFiles) xml << "    <mask>" << mask << "</mask>\n";
        xml << "  </soft_check>\n";
    }
    if (!Servers.empty()) {
        xml << "  <servers>\n";
        for (const auto& server : Servers)
            xml << "    <server id=\"" << server.Id << "\" name=\"" << server.Name << "\"/>\n";
        xml << "  </servers>\n";
    }
    xml << "</options>\n";
    return xml.str();
}

std::map<std::string, std::string> TestGame::Publish() const {
    Scratch scratch;
    std::map<std::string, std::string> published;
    published["options.v4.xml"] = OptionsXml();
    std::map<std::string, std::string> patchLists;
    for (const auto& list : Lists) patchLists[list.Key];

    for (const auto& file : Files) {
        const GameList& list = ListOf(file);
        const std::string folder = list.Url + "/" + std::to_string(file.Version) + "/";
        // Flipping bits here makes the list contradict the unpacked content while the archive
        // itself stays intact.
        const uint32_t original = Hash(file.Content) ^ (file.WrongOriginal ? 0xA5A5A5A5u : 0u);
        std::string archive = Archive(file.Content, file.CompressionType, scratch);
        // Checksum and size are taken before any corruption, so the list describes the good
        // archive, and a corrupted download has the right size but the wrong hash.
        const uint32_t checksum = Hash(archive);
        const auto archiveSize = static_cast<int64_t>(archive.size());
        if (file.CorruptArchive) archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x20);
        // A missing archive still gets its list line, so a client is told of a file that the
        // mirror does not have.
        if (!file.MissingArchive) published[folder + Native(file.Path) + Extension(file.CompressionType)] = std::move(archive);
        std::string& lines = patchLists[file.List];
        // The fields are content hash, archive hash, path, content size, archive size, type and
        // version. File 1 of Standard with seed 1 ends in "system\data\file_1.dat|16948|<archive
        // size>|2|2".
        lines += Hex(original) + "|" + Hex(checksum) + "|" + file.Path + "|" + std::to_string(file.Content.size()) + "|" +
                 std::to_string(archiveSize) + "|" + std::to_string(file.CompressionType) + "|" +
                 std::to_string(file.Version) + "\n";
        if (file.OldContent) {
            std::string delta = Delta(*file.OldContent, file.Content, scratch);
            // The replacement has the same length and is hashed afterwards, so unlike a corrupt
            // archive it passes its checksum, and the fault shows only when the patch is applied.
            if (file.BrokenPatch) delta = Content(delta.size(), 77);
            // A second line for the same path offers the patch: type 1, with an eighth field
            // holding the hash of the old content it applies to.
            lines += Hex(original) + "|" + Hex(Hash(delta)) + "|" + file.Path + "|" + std::to_string(file.Content.size()) +
                     "|" + std::to_string(delta.size()) + "|1|" + std::to_string(file.Version) + "|" +
                     Hex(Hash(*file.OldContent)) + "\n";
            published[folder + Native(file.Path) + Extension(1)] = std::move(delta);
        }
    }
    // A list is stored under its own version, which is separate from the file versions in the
    // archive folders. A list without files still gets its first and last marker lines.
    for (const auto& list : Lists) {
        published[list.Url + "/" + std::to_string(list.Version) + "/patchlist.txt"] =
            "# generated test game\n" + patchLists[list.Key] + "#end\n";
    }
    // The seed is fixed, so this file depends on its size alone; size 0 leaves it out.
    if (TestFileSize > 0) published["test.bin"] = Content(static_cast<size_t>(TestFileSize), 5);
    return published;
}

void TestGame::PublishTo(const fs::path& mirrorRoot) const {
    for (const auto& [path, bytes] : Publish()) WriteAll(mirrorRoot / path, bytes);
}

fs::path TestGame::PathIn(const fs::path& gameFolder, const GameFile& file) { return gameFolder / Native(file.Path); }

void TestGame::Install(const fs::path& gameFolder, const GameFile& file, State state) const {
    const fs::path path = PathIn(gameFolder, file);
    std::error_code ec;
    switch (state) {
        case State::Missing: fs::remove(path, ec); break;
        case State::Old:
            // A file without an older state is removed instead, as if it were new in this version.
            if (file.OldContent)
                WriteAll(path, *file.OldContent);
            else
                fs::remove(path, ec);
            break;
        case State::Current: WriteAll(path, file.Content); break;
        case State::Damaged: {
            std::string damaged = file.Content;
            // One flipped bit leaves the size as it was, so only a look at the content finds the
            // damage. The file needs at least one byte.
            damaged[0] = static_cast<char>(damaged[0] ^ 0x01);
            WriteAll(path, damaged);
            break;
        }
    }
}

void TestGame::Install(const fs::path& gameFolder, State state) const {
    for (const auto& file : Files) Install(gameFolder, file, state);
}

bool TestGame::IsCurrent(const fs::path& gameFolder, const GameFile& file) {
    std::error_code ec;
    const fs::path path = PathIn(gameFolder, file);
    if (!fs::is_regular_file(path, ec)) return false;
    // Compares whole contents, not hashes, so the answer does not depend on the hashing under
    // test.
    return ReadAll(path) == file.Content;
}

bool TestGame::IsOld(const fs::path& gameFolder, const GameFile& file) {
    std::error_code ec;
    const fs::path path = PathIn(gameFolder, file);
    // A file without an older state never counts as old, even when it is missing.
    if (!file.OldContent || !fs::is_regular_file(path, ec)) return false;
    return ReadAll(path) == *file.OldContent;
}

}  // namespace launcher::tests::game
