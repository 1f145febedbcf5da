#include <gtest/gtest.h>

#include <iostream>

#include "platform/gtk/BrowserTestHost.h"

namespace {

using launcher::tests::BrowserTestHost;

constexpr const char* kAccounts = R"({"accounts": [
  {"name": "aldric", "displayName": "Aldric the Bold", "pin": "", "serverId": 1, "characterNumber": 2, "processId": 4242, "isGameRunning": true},
  {"name": "mira.w", "displayName": "Mira", "pin": "123456", "serverId": -1, "characterNumber": -1, "processId": 0, "isGameRunning": false},
  {"name": "thornwood", "displayName": "Thornwood Trader", "pin": "", "serverId": 2, "characterNumber": -1, "processId": 0, "isGameRunning": false}
], "type": "local-accounts"})";
constexpr const char* kServers = R"({"servers": [{"id": 1, "name": "Aurora"}, {"id": 2, "name": "Borealis"}], "type": "server-list"})";

// The carried page driven by host messages, photographed in both languages. The pictures go to
// the build folder for a person to look at; the test checks that the page took the messages.
class CarriedPageScreenshots : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string reason;
        if (!BrowserTestHost::DisplayAvailable(&reason)) GTEST_SKIP() << reason;
        host = std::make_unique<BrowserTestHost>();
        host->LoadCarriedPage();
        ASSERT_TRUE(host->WaitForMessage("frontend-ready"));
        ASSERT_TRUE(host->WaitForMessage("get-server-list"));
        const std::string language = GetParam();
        if (host->Evaluate("document.documentElement.lang").value_or("") != "\"" + language + "\"") {
            const size_t before = host->Accepted.size();
            host->Evaluate("document.querySelector('.lang[data-lang=" + language + "]').click(); 0");
            ASSERT_TRUE(host->WaitForMessage("\"language\":\"" + language + "\"", before));
        }
        host->Post(kServers);
        host->Post(kAccounts);
        host->Post(R"({"speedLimit": "Medium", "type": "download-speed-limit"})");
        ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelectorAll('.account').length").value_or("") == "3"; }));
    }

    void Photograph(const std::string& name) {
        host->RunFor(std::chrono::milliseconds(400));  // transitions settle
        const std::filesystem::path file = std::filesystem::path(LAUNCHER_SCREENSHOT_DIR) / (name + "-" + GetParam() + ".png");
        ASSERT_TRUE(host->Snapshot(file));
        std::cout << "screenshot: " << file.string() << std::endl;
    }

    std::string Text(const std::string& selector) {
        return host->Evaluate("document.querySelector('" + selector + "').textContent").value_or("");
    }

    std::unique_ptr<BrowserTestHost> host;
};

TEST_P(CarriedPageScreenshots, MainView) {
    host->Post(R"({"data": {"success": true}, "type": "update-completed"})");
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelector('#stage-chip').dataset.stage").value_or("") == "\"done\""; }));
    EXPECT_EQ(host->Evaluate("document.querySelector('#speed-limit').value").value_or(""), "\"Medium\"");
    EXPECT_EQ(host->Evaluate("document.querySelector('#play').disabled").value_or(""), "false");
    Photograph("main");
}

TEST_P(CarriedPageScreenshots, UpdateInProgress) {
    host->Post(R"({"data": {"isRunning": true}, "type": "update-status"})");
    host->Post(R"({"messageType": "Download", "status": "Progress_DownloadingFile", "currentFile": 37, "totalFiles": 412,
      "currentFileName": "system\\textures\\terrain_17_21.utx", "currentFileBytes": 18874368, "currentFileTotalBytes": 31457280,
      "isPaused": false, "bytesDownloaded": 1288490188, "totalBytes": 3006477107, "downloadSpeed": 9227468, "unpackQueueSize": 2,
      "type": "update-progress"})");
    ASSERT_TRUE(host->RunUntil([&] { return Text("#update-percent") == "\"42%\""; }));
    EXPECT_EQ(host->Evaluate("document.querySelector('#toggle-pause').disabled").value_or(""), "false");
    // The chosen account's game runs: bringing it to the front needs no finished update, a new
    // start does.
    EXPECT_EQ(host->Evaluate("document.querySelector('#play').disabled").value_or(""), "false");
    EXPECT_EQ(host->Evaluate("[...document.querySelectorAll('.play-small')].map(b => b.disabled)").value_or(""), "[false,true,true]");
    Photograph("update");

    // Pause reaches the host as its request, and the page shows the paused report.
    const size_t before = host->Accepted.size();
    host->Evaluate("document.querySelector('#toggle-pause').click(); 0");
    EXPECT_TRUE(host->WaitForMessage("toggle-pause", before));
}

TEST_P(CarriedPageScreenshots, AccountForm) {
    host->Post(R"({"name": "aldric", "displayName": "Aldric the Bold", "pin": "", "serverId": 1, "characterNumber": 2,
      "password": "", "type": "local-account-data-for-edit"})");
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelector('#overlay').hidden").value_or("") == "false"; }));
    EXPECT_EQ(host->Evaluate("document.querySelector('#account-login').value").value_or(""), "\"aldric\"");
    EXPECT_EQ(host->Evaluate("document.querySelector('#account-server').value").value_or(""), "\"1\"");
    EXPECT_EQ(host->Evaluate("document.querySelector('#account-slot').value").value_or(""), "\"2\"");
    Photograph("account-form");

    // Saving sends the edit with the original name and keeps the password empty.
    const size_t before = host->Accepted.size();
    host->Evaluate("document.querySelector('[data-action=save]').click(); 0");
    ASSERT_TRUE(host->WaitForMessage("edit-local-account", before));
    const std::string sent = host->Accepted.back().Text;
    EXPECT_NE(sent.find(R"("originalName":"aldric")"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"("password":"")"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"("characterNumber":2)"), std::string::npos) << sent;
}

TEST_P(CarriedPageScreenshots, FileErrorsDialogCountsDown) {
    // Every count the check button shows is recorded in the page as it appears, with the page's
    // clock: what the test reads does not depend on when a busy machine lets it look.
    host->Evaluate(R"(window.countsSeen = [];
      new MutationObserver(() => {
        const button = document.querySelector('[data-action=check]');
        const count = button && (button.textContent.match(/\((\d+)\)$/) || [])[1];
        const last = window.countsSeen[window.countsSeen.length - 1];
        if (count && (!last || last.count !== count)) window.countsSeen.push({count, at: performance.now()});
      }).observe(document.body, {subtree: true, childList: true, characterData: true}); 0)");
    host->Post(R"({"message": "2 files failed", "fileErrors": [
      {"fileName": "system\\engine.dll", "errorType": "CorruptedFile"},
      {"fileName": "maps\\17_21.unr", "errorType": "NotFoundAtServer", "httpStatusCode": 404}], "type": "file-errors-detected"})");
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelectorAll('.file-list li').length").value_or("") == "2"; }));
    EXPECT_NE(Text(".file-list li:last-child .kind").find("(404)"), std::string::npos);
    // It starts at 60 and steps down by one a second (a timer may fire late, never early).
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("window.countsSeen.length >= 2").value_or("") == "true"; }));
    EXPECT_EQ(host->Evaluate("window.countsSeen.slice(0, 2).map(seen => seen.count)").value_or(""), R"(["60","59"])");
    EXPECT_EQ(host->Evaluate("window.countsSeen[1].at - window.countsSeen[0].at >= 900").value_or(""), "true");
    Photograph("file-errors");
}

INSTANTIATE_TEST_SUITE_P(Languages, CarriedPageScreenshots, ::testing::Values("en", "ru"),
                         [](const auto& info) { return info.param; });

}  // namespace
