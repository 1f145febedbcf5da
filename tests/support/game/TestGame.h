#pragma once
// A generated game as the mirrors publish it, for tests, benchmarks and demonstrations: the
// options file "options.v4.xml", one "patchlist.txt" per list and an archive per file in every
// compression type (Zstandard ".a.zst" and ".zst", LZMA-alone ".a.zst"), with delta patches
// (".d.zst") for files that have an older state. Files can carry faults that the mirror then
// serves (a missing or corrupt archive, a wrong listed hash, a patch that does not apply).
//
//   TestGame game = TestGame::Standard(60);
//   game.PublishTo(mirrorRoot);              // or Publish() for the relative path -> bytes map
//   game.Install(gameFolder, TestGame::State::Old);
//   ... run an update ...
//   EXPECT_TRUE(game.IsCurrent(gameFolder, game.Files[0]));
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launcher::tests::game {

struct GameFile {
    std::string Path;                       // game-relative, "\" separated
    std::string Content;                    // what the update must bring
    int32_t CompressionType = 0;            // of the full archive: 0, 2 or 10
    int32_t Version = 1;
    std::string List;                       // key of the patch list: "" (base), "all", a language
    std::optional<std::string> OldContent;  // an older state; a delta patch from it is published
    // Faults served by the mirror.
    bool MissingArchive = false;  // the full archive is not published (404)
    bool CorruptArchive = false;  // the full archive differs from its listed hash
    bool WrongOriginal = false;   // the listed hash of the file is not the content's
    bool BrokenPatch = false;     // the delta patch has the listed hash but does not apply
};

// A game server of the options file, offered for an account's choice at login.
struct GameServer {
    int32_t Id = 0;
    std::string Name;  // plain text (not escaped in the options file)
};

struct GameList {
    std::string Key;  // "" (base list), "all", a language
    std::string Url;  // "base", "lang/ru"
    int32_t Version = 1;
};

class TestGame {
public:
    // What a game folder holds of a file before the update.
    enum class State {
        Missing,  // nothing
        Old,      // the older state when the file has one, else nothing
        Current,  // the content the update must bring
        Damaged,  // as long as the content, other bytes
    };

    std::vector<GameList> Lists{{"", "base", 105}, {"all", "lang/all", 12}, {"ru", "lang/ru", 31}};
    std::vector<GameFile> Files;
    std::vector<std::string> MirrorUrls;  // "url" entries of the options file
    std::vector<std::string> HardCheckFiles;
    std::vector<std::string> SoftCheckFiles;
    std::vector<GameServer> Servers;
    std::vector<std::string> LoginServers;  // "host:port" entries of the options file
    // The options file's "compression" type; 0 keeps type-0 archives Zstandard.
    std::optional<int32_t> DefaultCompressionType = 0;
    // Size of "test.bin", the mirror-ranking file; 0 publishes none.
    int64_t TestFileSize = 65536;

    // `count` files (at least 8) over several folders and all three lists, every compression
    // type, two files with a delta patch, names with spaces and Cyrillic letters. The content
    // depends only on count and seed.
    static TestGame Standard(size_t count = 60, uint32_t seed = 1);

    // Every published file: path relative to the mirror root -> bytes. Archives are built with
    // the codec library (in a scratch folder that is removed again).
    std::map<std::string, std::string> Publish() const;
    // The same, written under the folder.
    void PublishTo(const std::filesystem::path& mirrorRoot) const;
    // Writes every file in that state into the game folder (Missing removes it).
    void Install(const std::filesystem::path& gameFolder, State state) const;
    void Install(const std::filesystem::path& gameFolder, const GameFile& file, State state) const;

    // Whether the game folder holds the file's new content, its older one.
    static bool IsCurrent(const std::filesystem::path& gameFolder, const GameFile& file);
    static bool IsOld(const std::filesystem::path& gameFolder, const GameFile& file);
    static std::filesystem::path PathIn(const std::filesystem::path& gameFolder, const GameFile& file);

    // The options file's text.
    std::string OptionsXml() const;
    const GameList& ListOf(const GameFile& file) const;
    // The full archive's name: the path with its extension ("system\a.dll.a.zst").
    static std::string ArchiveName(const GameFile& file);

    static uint32_t Hash(const std::string& bytes);
    // Deterministic, somewhat compressible bytes.
    static std::string Content(size_t size, uint32_t seed);
};

}  // namespace launcher::tests::game
