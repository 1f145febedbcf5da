// Writes a generated test game for a local demonstration: the mirror tree (to serve with
// launcher_test_mirror_server --root) and, optionally, a player's game folder as it stands
// before the update (older states of the files with delta patches, a third of the files
// current, the rest missing).
//
//   launcher_test_game_maker --mirror-root DIR [--game DIR] [--files N] [--seed N]
#include <cstdlib>
#include <iostream>
#include <string>

#include "game/TestGame.h"

int main(int argc, char** argv) {
    using launcher::tests::game::TestGame;
    std::string mirrorRoot, gameFolder;
    size_t files = 60;
    uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--mirror-root") mirrorRoot = value;
        else if (name == "--game") gameFolder = value;
        else if (name == "--files") files = std::strtoul(value.c_str(), nullptr, 10);
        else if (name == "--seed") seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else {
            std::cerr << "unknown option " << name << "\n";
            return 2;
        }
    }
    if (mirrorRoot.empty()) {
        std::cerr << "usage: launcher_test_game_maker --mirror-root DIR [--game DIR] [--files N] [--seed N]\n";
        return 2;
    }
    try {
        const TestGame game = TestGame::Standard(files, seed);
        game.PublishTo(mirrorRoot);
        if (!gameFolder.empty()) {
            for (size_t i = 0; i < game.Files.size(); ++i)
                game.Install(gameFolder, game.Files[i],
                             game.Files[i].OldContent ? TestGame::State::Old
                             : i % 3 == 0             ? TestGame::State::Current
                                                      : TestGame::State::Missing);
        }
        std::cout << "published " << game.Files.size() << " files under " << mirrorRoot << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
