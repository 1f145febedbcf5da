// The real update engine behind the main window: a generated game served from memory, brought
// up to date by the page's request, with the engine's reports and events reaching the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/TestGame.h"
#include "infrastructure/update/ScriptedDownloadService.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/infrastructure/verification/FileVerifier.h"
#include "launcher/ui/UpdateServiceAdapter.h"
#include "ui/RequestTestFixture.h"

namespace {

using launcher::infrastructure::logging::Logger;
using launcher::tests::game::TestGame;
using json = nlohmann::json;

// Puts the real UpdateService, wrapped in its adapter, in the place of the scripted engine. Only
// the downloads remain scripted, while the game files and updater.ini live in a folder below the
// test's own directory.
class RealUpdateEngine : public launcher::tests::RequestTest {
protected:
    // Call this before ShowPage, because the form is created there and has to find the engine
    // already set. The service itself logs to null loggers, so its lines do not appear in the
    // captured log.
    void UseEngine() {
        using namespace launcher::infrastructure;
        service = std::make_shared<update::UpdateService>(
            Logger::Null(), Logger::Null(), downloads, std::make_shared<verification::FileVerifier>(), launcherSettings,
            std::make_shared<persistence::UpdaterIniRepository>(Logger::Null(), dir / "game" / "updater.ini"),
            std::make_shared<parsers::PatchListParser>(Logger::Null()),
            std::make_shared<parsers::OptionsFileParser>(Logger::Null()),
            std::make_shared<compression::CompressionProviderFactory>(), dir / "game");
        engine = std::make_shared<launcher::ui::UpdateServiceAdapter>(service);
    }

    // Created with the fixture so that a test can decide what is served before the engine is built
    // around it.
    std::shared_ptr<launcher::tests::update::ScriptedDownloadService> downloads =
        std::make_shared<launcher::tests::update::ScriptedDownloadService>();
    // Kept beside the adapter so that a test can inspect the service's own event handlers.
    std::shared_ptr<launcher::infrastructure::update::UpdateService> service;
};

TEST_F(RealUpdateEngine, AFullUpdateRequestBringsTheGameFolderUpToDate) {
    const TestGame game = TestGame::Standard(8);
    downloads->Serve(game.Publish());
    std::filesystem::create_directories(dir / "game");
    // The folder starts with the old state of the game, which gives the update something to
    // replace.
    game.Install(dir / "game", TestGame::State::Old);
    UseEngine();
    ShowPage();
    Send({{"type", "start-update"}, {"checkType", "full"}});
    const auto answers = TakeAnswers();
    ASSERT_FALSE(answers.empty());
    // The answer must be the last message, after the progress reports of the run.
    EXPECT_EQ(answers.back(), (json{{"data", {{"success", true}}}, {"type", "update-completed"}}));
    size_t progress = 0;
    for (const auto& answer : answers) progress += answer["type"] == "update-progress" ? 1 : 0;
    // Only a lower bound is checked, because reports are also throttled by time and their exact
    // number can differ between runs.
    EXPECT_GT(progress, 2u);
    // Looks at the files on disk, so a reported success without the matching contents would still
    // fail.
    for (const auto& file : game.Files) EXPECT_TRUE(TestGame::IsCurrent(dir / "game", file)) << file.Path;

    // A second, independent look through the engine's own verification: after the update it must
    // find nothing missing and nothing corrupted.
    Send({{"type", "check-updates"}, {"checkType", "full"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"missing", 0}, {"corrupted", 0}}}, {"type", "update-check-result"}}));
    Send({{"type", "get-server-list"}});
    EXPECT_EQ(OnlyAnswer()["type"], "server-list") << "the options file the run loaded";
}

// With nothing to download the run does not end as an error. The page first gets the event about
// the mirrors and then a completed update with success false.
TEST_F(RealUpdateEngine, TheEnginesEventsReachThePage) {
    UseEngine();  // nothing is served
    ShowPage();
    Send({{"type", "start-update"}, {"checkType", "quick"}});
    const auto answers = TakeAnswers();
    std::vector<std::string> events;
    // Progress messages are left out, so the list shows just the event and the final answer in
    // their order.
    for (const auto& answer : answers)
        if (answer["type"] != "update-progress") events.push_back(answer["type"]);
    EXPECT_EQ(events, (std::vector<std::string>{"no-mirrors-available", "update-completed"}));
    EXPECT_EQ(answers.back()["data"]["success"], false);

    form->Close();
    // The count is read from the service behind the adapter, so the form's detaching must have
    // been passed on to it.
    EXPECT_EQ(service->NoMirrorsAvailable.HandlerCount(), 0u) << "detached with the window";
}

}  // namespace
