// Writes a generated test game for a local demonstration: the mirror tree (to serve with
// launcher_test_mirror_server --root) and, optionally, a player's game folder as it stands
// before the update (older states of the files with delta patches, a third of the other files
// of the base and "all" lists current, the rest missing; no file of a single language's list,
// which only a player of that language has).
//
//   launcher_test_game_maker --mirror-root DIR [--game DIR] [--files N] [--seed N]
//                            [--soft-check MASK]... [--server ID=NAME]...
//
// --soft-check adds a mask of files a full check leaves alone (the game's own executable and
// the files it writes, which no patch list names); --server adds a game server to the options
// file's list.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "game/TestGame.h"

namespace {
int Usage() {
    std::cerr << "usage: launcher_test_game_maker --mirror-root DIR [--game DIR] [--files N] [--seed N] "
                 "[--soft-check MASK]... [--server ID=NAME]...\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    using launcher::tests::game::GameServer;
    using launcher::tests::game::TestGame;
    std::string mirrorRoot, gameFolder;
    size_t files = 60;
    uint32_t seed = 1;
    std::vector<std::string> softCheck;
    std::vector<GameServer> servers;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--mirror-root") mirrorRoot = value;
        else if (name == "--game") gameFolder = value;
        else if (name == "--files") files = std::strtoul(value.c_str(), nullptr, 10);
        else if (name == "--seed") seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "--soft-check") softCheck.push_back(value);
        else if (name == "--server") {
            const size_t equals = value.find('=');
            if (equals == 0 || equals == std::string::npos) return Usage();
            servers.push_back({static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)), value.substr(equals + 1)});
        } else {
            std::cerr << "unknown option " << name << "\n";
            return Usage();
        }
    }
    if (mirrorRoot.empty()) return Usage();
    try {
        TestGame game = TestGame::Standard(files, seed);
        game.SoftCheckFiles = softCheck;
        game.Servers = servers;
        game.PublishTo(mirrorRoot);
        if (!gameFolder.empty()) {
            for (size_t i = 0; i < game.Files.size(); ++i) {
                const auto& file = game.Files[i];
                const bool everyLanguage = file.List.empty() || file.List == "all";
                game.Install(gameFolder, file,
                             file.OldContent                    ? TestGame::State::Old
                             : everyLanguage && i % 3 == 0      ? TestGame::State::Current
                                                                : TestGame::State::Missing);
            }
        }
        std::cout << "published " << game.Files.size() << " files under " << mirrorRoot << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
