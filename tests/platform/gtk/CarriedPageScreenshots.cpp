#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/BrowserTestHost.h"

namespace {

using launcher::tests::BrowserTestHost;

constexpr const char* kAccounts = R"({"accounts": [
  {"name": "aldric", "displayName": "Aldric the Bold", "pin": "", "serverId": 1, "characterNumber": 2, "processId": 4242, "isGameRunning": true},
  {"name": "mira.w", "displayName": "Mira", "pin": "123456", "serverId": -1, "characterNumber": -1, "processId": 0, "isGameRunning": false},
  {"name": "thornwood", "displayName": "Thornwood Trader", "pin": "", "serverId": 2, "characterNumber": -1, "processId": 0, "isGameRunning": false}
], "type": "local-accounts"})";
constexpr const char* kServers = R"({"servers": [{"id": 1, "name": "Aurora"}, {"id": 2, "name": "Borealis"}], "type": "server-list"})";

// A text as the page's evaluation returns it.
std::string Json(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    return json + "\"";
}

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

// Downloads and unpacking overlap: an unpack report of an earlier file arrives after the next
// download began. The badge, the status and the file line stay with the running download; the
// unpacking shows once the download has ended. File names are shown with "/". Each report's result is recorded by a listener
// that runs after the page's own.
TEST_P(CarriedPageScreenshots, ARunningDownloadKeepsItsStageAgainstEarlierUnpackReports) {
    struct Step {
        std::string report;
        std::string stage;
        std::string fileLine;
    };
    const auto report = [](const std::string& type, const std::string& status, const std::string& fields) {
        return R"({"messageType": ")" + type + R"(", "status": ")" + status + R"(", )" + fields +
               R"(, "isPaused": false, "type": "update-progress"})";
    };
    const std::string first = R"("currentFile": 1, "totalFiles": 2, "currentFileName": "system\\data\\file_1.dat.d.zst")";
    const std::string second = R"("currentFile": 2, "totalFiles": 2, "currentFileName": "system\\data\\file_2.dat.d.zst")";
    const std::vector<Step> steps = {
        {report("General", "Status_SelectingMirror", R"("currentFile": 0, "totalFiles": 100)"), "General", ""},
        {report("General", "", R"("currentFile": 0, "totalFiles": 2, "totalBytes": 42467328)"), "General", ""},
        {report("Download", "Progress_DownloadingFile", first + R"(, "currentFileBytes": 0, "currentFileTotalBytes": 524288)"), "Download",
         "system/data/file_1.dat.d.zst · 0%"},
        {report("Download", "Progress_DownloadingFile", first + R"(, "currentFileBytes": 524288, "currentFileTotalBytes": 524288)"),
         "Download", "system/data/file_1.dat.d.zst · 100%"},
        // Numbers only: the stage stays.
        {report("General", "", R"("currentFile": 1, "totalFiles": 2, "bytesDownloaded": 524288, "totalBytes": 42467328)"),
         "Download", "system/data/file_1.dat.d.zst · 100%"},
        {report("Download", "Progress_DownloadingFile", second + R"(, "currentFileBytes": 0, "currentFileTotalBytes": 41943040)"), "Download",
         "system/data/file_2.dat.d.zst · 0%"},
        // The first file's unpacking ends, and a large one's report comes late, during the download.
        {report("Unpack", "Progress_UnpackCompleted", R"("currentFile": 1, "totalFiles": 2, "currentFileName": "")"),
         "Download", "system/data/file_2.dat.d.zst · 0%"},
        {report("Unpack", "Progress_UnpackingFile",
                R"("currentFile": 1, "totalFiles": 2, "currentFileName": "system\\maps\\big.unr", "currentFileBytes": 1048576, "currentFileTotalBytes": 31457280, "unpackQueueSize": 1)"),
         "Download", "system/data/file_2.dat.d.zst · 0%"},
        {report("Download", "Progress_DownloadingFile", second + R"(, "currentFileBytes": 20971520, "currentFileTotalBytes": 41943040)"),
         "Download", "system/data/file_2.dat.d.zst · 50%"},
        {report("Download", "Progress_DownloadingFile", second + R"(, "currentFileBytes": 41943040, "currentFileTotalBytes": 41943040)"),
         "Download", "system/data/file_2.dat.d.zst · 100%"},
        // No download runs any more: the unpacking is shown.
        {report("Unpack", "Progress_UnpackingFile",
                R"("currentFile": 2, "totalFiles": 2, "currentFileName": "system\\data\\file_2.dat", "currentFileBytes": 0, "currentFileTotalBytes": 62914560, "unpackQueueSize": 1)"),
         "Unpack", "system/data/file_2.dat · 0%"},
        {report("Unpack", "Progress_UnpackCompleted", R"("currentFile": 2, "totalFiles": 2, "currentFileName": "")"), "Unpack",
         "system/data/file_2.dat · 0%"},
    };
    host->Evaluate(R"(window.seen = [];
      window.chrome.webview.addEventListener('message', (event) => {
        if (event.data.type !== 'update-progress') return;
        const text = (selector) => document.querySelector(selector).textContent;
        window.seen.push([document.querySelector('#stage-chip').dataset.stage, text('#update-status'), text('#detail-file')]);
      }); 0)");
    for (const Step& step : steps) ASSERT_TRUE(host->Post(step.report));
    const std::string count = std::to_string(steps.size());
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("window.seen.length").value_or("") == count; }));
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string at = "window.seen[" + std::to_string(i) + "]";
        EXPECT_EQ(host->Evaluate(at + "[0]").value_or(""), "\"" + steps[i].stage + "\"") << "step " << i;
        EXPECT_EQ(host->Evaluate(at + "[2]").value_or(""), Json(steps[i].fileLine)) << "step " << i;
    }
    // The late unpack reports left the download's status; the unpacking brought its own.
    EXPECT_EQ(host->Evaluate("window.seen[7][1] === window.seen[5][1]").value_or(""), "true");
    EXPECT_EQ(host->Evaluate("window.seen[10][1] !== window.seen[9][1]").value_or(""), "true");
}

TEST_P(CarriedPageScreenshots, StartingWithoutAnAccountSaysSo) {
    const size_t before = host->Accepted.size();
    host->Evaluate("document.querySelector('#start-without-account').click(); 0");
    ASSERT_TRUE(host->WaitForMessage("start-game", before));
    // The host's answer names no account.
    host->Post(R"({"success": true, "type": "local-account-operation-result"})");
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelector('#result-banner').hidden").value_or("") == "false"; }));
    const std::map<std::string, std::string> expected = {{"en", "Starting the game without an account."},
                                                         {"ru", "Запуск игры без аккаунта."}};
    EXPECT_EQ(Text("#result-text"), Json(expected.at(GetParam())));
    Photograph("started-without-account");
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

// The character's hint says what the field needs while no server is chosen, and what the
// choice does once one is, through a change and through a new drawing of the form.
TEST_P(CarriedPageScreenshots, TheCharacterHintFollowsTheServerChoice) {
    host->Evaluate("document.querySelector('#add-account').click(); 0");
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelector('#overlay').hidden").value_or("") == "false"; }));
    const std::string hint = "document.querySelector('#account-slot').parentElement.querySelector('.hint').textContent";
    const auto choose = [&](const std::string& server) {
        host->Evaluate("{ const s = document.querySelector('#account-server'); s.value = '" + server +
                       "'; s.dispatchEvent(new Event('change')); } 0");
    };
    const std::string withoutServer = host->Evaluate(hint).value_or("");
    EXPECT_EQ(host->Evaluate("document.querySelector('#account-slot').disabled").value_or(""), "true");

    choose("1");
    EXPECT_EQ(host->Evaluate("document.querySelector('#account-slot').disabled").value_or(""), "false");
    const std::string withServer = host->Evaluate(hint).value_or("");
    EXPECT_NE(withServer, withoutServer);

    // A server list arriving draws the form again from what was chosen.
    host->Evaluate("document.querySelector('#account-slot').dataset.old = '1'; 0");
    host->Post(kServers);
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("document.querySelector('#account-slot').dataset.old").value_or("") == "null"; }));
    EXPECT_EQ(host->Evaluate(hint).value_or(""), withServer);
    Photograph("account-form-server");

    choose("-1");
    EXPECT_EQ(host->Evaluate(hint).value_or(""), withoutServer);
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
