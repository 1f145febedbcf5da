// The page's update requests through the bridge, against a scripted update engine: which engine
// calls they make with which token, and the messages that come back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "launcher/core/Errors.h"
#include "launcher/domain/DiskSpaceErrorEventArgs.h"
#include "launcher/domain/ExtraFilesFoundEventArgs.h"
#include "launcher/domain/FileErrorsDetectedEventArgs.h"
#include "launcher/domain/InsufficientSpaceEventArgs.h"
#include "launcher/domain/NoMirrorsAvailableEventArgs.h"
#include "launcher/infrastructure/network/IDownloadService.h"
#include "ui/RequestTestFixture.h"

namespace {

using namespace std::chrono_literals;
using launcher::core::CancellationToken;
using launcher::domain::CheckType;
using launcher::domain::MessageType;
using launcher::domain::UpdateProgress;
using launcher::infrastructure::logging::LogLevel;
using launcher::tests::FakeUpdateService;
using json = nlohmann::json;

// Adds nothing of its own; the name groups the tests. ShowPage, Send and the answer helpers come
// from RequestTest, and the scripted `updates` engine from the harness beneath it.
class UpdateRequests : public launcher::tests::RequestTest {};

// Send runs everything a request starts before it returns, so each case can read the engine's
// record and the page's answer at once. The record keeps growing over the cases, which is why the
// checks look at its last entry and at a running count.
TEST_F(UpdateRequests, StartUpdateUsesTheGivenCheckTypeOrAsksTheEngineWithItsOwnToken) {
    // The engine's own choice is MediumCheck, so an automatic case cannot be confused with the
    // QuickCheck that an unknown name such as "deep" falls back to.
    updates->OnDetermineCheckType = [](const CancellationToken&) { return CheckType::MediumCheck; };
    ShowPage();
    struct Case {
        json request;
        CheckType expected;
        // True where the request leaves the check type out or empty, so that the engine has to be
        // asked for one.
        bool automatic;
    };
    // The request name may come as "type" or "action", and letter case does not matter in it or in
    // the check type. An unknown check type does not count as a missing one: "deep" runs a quick
    // check without asking the engine.
    const Case cases[] = {
        {{{"type", "start-update"}, {"checkType", "full"}}, CheckType::FullCheck, false},
        {{{"action", "START-UPDATE"}, {"checkType", "FULL"}}, CheckType::FullCheck, false},
        {{{"type", "start-update"}, {"checkType", "Medium"}}, CheckType::MediumCheck, false},
        {{{"type", "start-update"}, {"checkType", "deep"}}, CheckType::QuickCheck, false},
        {{{"type", "start-update"}}, CheckType::MediumCheck, true},
        {{{"type", "start-update"}, {"checkType", ""}}, CheckType::MediumCheck, true},
    };
    // How many cases so far should have asked the engine. It stays 0 through the four explicit
    // cases and ends at 2.
    size_t automaticCalls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        Send(c.request);
        const auto calls = updates->Recorded();
        // back() on an empty vector is undefined, so the test has to stop here if no run was
        // recorded.
        ASSERT_FALSE(calls.Updates.empty());
        EXPECT_EQ(calls.Updates.back(), c.expected);
        if (c.automatic) {
            ++automaticCalls;
            EXPECT_TRUE(Logged("Auto-determined check type: MediumCheck"));
        }
        // An explicit case leaves the counter alone, so this also proves that the engine was not
        // asked when the request named a check type.
        ASSERT_EQ(calls.DetermineTokens.size(), automaticCalls);
        EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"success", true}}}, {"type", "update-completed"}}));
    }
    EXPECT_TRUE(Logged("Using explicit check type: FullCheck"));
    // The engine chose with the token it then ran with; the older runs' tokens were cancelled.
    const auto calls = updates->Recorded();
    // The last case is an automatic one, so the last entries of both lists belong to the same
    // request.
    EXPECT_EQ(calls.DetermineTokens.back().StopToken(), calls.UpdateTokens.back().StopToken());
    // Writing i + 1 < size() leaves out the newest token and avoids the wrap-around that size() -
    // 1 would give on an empty list. With six runs it checks tokens 0 to 4.
    for (size_t i = 0; i + 1 < calls.UpdateTokens.size(); ++i) EXPECT_TRUE(calls.UpdateTokens[i].IsCancellationRequested());
    EXPECT_FALSE(calls.UpdateTokens.back().IsCancellationRequested());
}

// The run can end in three ways, and each has its own answer: a returned bool becomes the success
// value, OperationCanceled becomes "update-cancelled", and another exception becomes
// "update-error" carrying that exception's text.
TEST_F(UpdateRequests, StartUpdateAnswersTheRunsOutcome) {
    ShowPage();
    struct Case {
        const char* name;
        std::function<bool(CheckType, FakeUpdateService::Progress&, const CancellationToken&)> run;
        json answer;
    };
    // The lambdas that only throw need the explicit bool return type. Without it they would be
    // deduced as returning void and could not be stored in `run`.
    const Case cases[] = {
        {"false", [](CheckType, auto&, const auto&) { return false; },
         {{"data", {{"success", false}}}, {"type", "update-completed"}}},
        {"cancelled", [](CheckType, auto&, const auto&) -> bool { throw launcher::core::OperationCanceled(); },
         {{"type", "update-cancelled"}}},
        {"failed", [](CheckType, auto&, const auto&) -> bool { throw launcher::core::IoError("No space left on device", 28); },
         {{"error", "No space left on device"}, {"type", "update-error"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates->OnStartUpdate = c.run;
        // Naming the check type keeps the engine's own choice out of these cases, so the outcome
        // depends on the scripted run alone.
        Send({{"type", "start-update"}, {"checkType", "quick"}});
        EXPECT_EQ(OnlyAnswer(), c.answer);
    }
    EXPECT_TRUE(log.Has(LogLevel::Information, "Update cancelled by user"));
    EXPECT_TRUE(log.HasError("Error during update"));

    // Cancelled while the engine still chooses the check type: no run starts.
    updates->OnDetermineCheckType = [](const CancellationToken&) -> CheckType { throw launcher::core::OperationCanceled(); };
    // The record covers the whole test, so the count is taken before the request and compared
    // afterwards.
    const size_t runs = updates->Recorded().Updates.size();
    // No check type is given, which sends the request into the throwing choice above.
    Send({{"type", "start-update"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"type", "update-cancelled"}}));
    EXPECT_EQ(updates->Recorded().Updates.size(), runs);
}

TEST_F(UpdateRequests, SkippedGameUpdatesReportAFinishedUpdateAfterTheAutomaticChoice) {
    // ShowPage creates the form, so the setting is in place before that.
    settings.SkipGameUpdate = true;
    ShowPage();
    // The check type is left out on purpose: the engine is still asked for one, and the skip takes
    // effect only after that.
    Send({{"type", "start-update"}});
    const auto answers = TakeAnswers();
    ASSERT_EQ(answers.size(), 2u);
    // No run reports anything here, so this progress message stands in for one. All its counters
    // are zero, and the whole object is compared, so an added or missing field would fail the
    // test.
    EXPECT_EQ(answers[0], (json{{"messageType", "General"},
                                {"status", "Progress_UpdateCompleted"},
                                {"currentFile", 0},
                                {"totalFiles", 0},
                                {"currentFileName", ""},
                                {"currentFileBytes", 0},
                                {"currentFileTotalBytes", 0},
                                {"isPaused", false},
                                {"bytesDownloaded", 0},
                                {"totalBytes", 0},
                                {"downloadSpeed", 0},
                                {"unpackQueueSize", 0},
                                {"type", "update-progress"}}));
    EXPECT_EQ(answers[1], (json{{"data", {{"success", true}}}, {"type", "update-completed"}}));
    // One choice but no run: together with the next check this places the skip between the two
    // engine calls.
    EXPECT_EQ(updates->Recorded().DetermineTokens.size(), 1u);
    EXPECT_TRUE(updates->Recorded().Updates.empty());
    EXPECT_TRUE(log.Has(LogLevel::Information, "Game update skipped (--skip-update flag)"));

    // A full check is not an update: it runs anyway.
    Send({{"type", "full-check"}});
    // The list holds the full check alone, which shows again that the skipped request above added
    // no run.
    EXPECT_EQ(updates->Recorded().Updates, std::vector<CheckType>{CheckType::FullCheck});
    EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"success", true}}}, {"type", "full-check-completed"}}));
}

// Two update requests overlap: the newer one cancels the one still running, whose request then
// ends as cancelled.
TEST_F(UpdateRequests, ANewerUpdateCancelsTheRunningOne) {
    ShowPage();
    // Written on the first run's thread and polled from the test's thread, so it has to be atomic.
    std::atomic<int> runs{0};
    updates->OnStartUpdate = [&](CheckType, auto&, const CancellationToken& token) {
        // The old value decides the role: the first run sees 0 and goes on to wait, while the
        // second sees 1 and finishes at once.
        if (runs++ > 0) return true;
        // At most 5000 sleeps of 1 ms, so about five seconds or somewhat more. If the cancellation
        // does not arrive, the test fails on its expectations and does not hang.
        for (int i = 0; i < 5000 && !token.IsCancellationRequested(); ++i) std::this_thread::sleep_for(1ms);
        // Turns the stop request into the exception that the request answers with
        // "update-cancelled". Without it the first run would return true and answer
        // "update-completed".
        token.ThrowIfCancellationRequested();
        return true;
    };
    // Posted directly and not through Send, because Send would also run the pool work on this
    // thread and block in the waiting run.
    Browser().ReceiveMessage(R"({"type":"start-update","checkType":"quick"})");
    std::thread first = RunNextOnThread();
    while (runs == 0) std::this_thread::sleep_for(1ms);
    // Sent once the first run is known to have started, as the loop above waits for that. This
    // request's run takes place within the call, on the test's thread.
    Send({{"type", "start-full-check"}});
    // The join comes before Pump so that whatever the first run's thread posted is already queued
    // when the window's queue is emptied.
    first.join();
    Pump();
    auto types = Types(TakeAnswers());
    // The answers come from two threads and may arrive in either order, so they are sorted before
    // being compared.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"full-check-completed", "update-cancelled"}));
    const auto calls = updates->Recorded();
    // Guards the two index accesses below. Index 0 is the run that waited, as the second request
    // was sent only after it had begun.
    ASSERT_EQ(calls.UpdateTokens.size(), 2u);
    EXPECT_TRUE(calls.UpdateTokens[0].IsCancellationRequested());
    EXPECT_FALSE(calls.UpdateTokens[1].IsCancellationRequested());
}

// Unlike start-update, a full check has no separate answer for cancellation: OperationCanceled is
// reported as "update-error" like another failure. Both request names, "full-check" and
// "start-full-check", lead to the same handling.
TEST_F(UpdateRequests, FullCheckAnswersEveryFailureAsAnUpdateError) {
    ShowPage();
    updates->OnStartUpdate = [](CheckType, auto&, const auto&) -> bool { throw launcher::core::OperationCanceled(); };
    Send({{"type", "full-check"}});
    // The text is the one the exception carries when it is thrown without a message of its own.
    EXPECT_EQ(OnlyAnswer(), (json{{"error", "The operation was canceled."}, {"type", "update-error"}}));
    EXPECT_TRUE(log.HasError("Error during full check"));
    updates->OnStartUpdate = [](CheckType, auto&, const auto&) { return false; };
    Send({{"type", "start-full-check"}});
    // A run that returns false has not failed in this sense; it is still answered as completed,
    // with success false.
    EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"success", false}}}, {"type", "full-check-completed"}}));
}

TEST_F(UpdateRequests, ChecksAndStatusAnswerWithTheEnginesCounts) {
    // The pair is (missing, corrupted). The two check types give different numbers, (3, 1) and (0,
    // 7), so a swapped pair or a wrong check type would show in the answer.
    updates->OnVerify = [](CheckType type) {
        return type == CheckType::QuickCheck ? std::pair<std::int32_t, std::int32_t>(3, 1) : std::pair<std::int32_t, std::int32_t>(0, 7);
    };
    ShowPage();
    // Without a check type this request verifies with QuickCheck, where start-update would ask the
    // engine to choose.
    Send({{"type", "check-updates"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"missing", 3}, {"corrupted", 1}}}, {"type", "update-check-result"}}));
    Send({{"type", "check-updates"}, {"checkType", "Full"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"missing", 0}, {"corrupted", 7}}}, {"type", "update-check-result"}}));
    EXPECT_EQ(updates->Recorded().Verifications, (std::vector<CheckType>{CheckType::QuickCheck, CheckType::FullCheck}));

    struct Case {
        std::int32_t current, latest;
        bool available;
    };
    // Covers equal, older and newer. An update is available only when the current version is below
    // the latest, so 6 against 5 gives false even though the two differ.
    for (const Case c : {Case{5, 5, false}, Case{4, 5, true}, Case{6, 5, false}}) {
        updates->CurrentVersion = c.current;
        updates->LatestVersion = c.latest;
        Send({{"type", "get-update-status"}});
        EXPECT_EQ(OnlyAnswer(), (json{{"data",
                                       {{"isRunning", false},
                                        {"currentVersion", c.current},
                                        {"latestVersion", c.latest},
                                        {"isUpdateAvailable", c.available}}},
                                      {"type", "update-status"}}));
    }
    // Makes the engine fail when the latest version is read; the text given here is what the page
    // should receive.
    updates->LatestVersionFailure = "patch list unreadable";
    Send({{"type", "get-update-status"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"error", "patch list unreadable"}, {"type", "update-error"}}));
    EXPECT_TRUE(log.HasError("Error getting update status"));
}

TEST_F(UpdateRequests, DeletingExtraFilesSkipsEmptyEntriesAndAnswersNothing) {
    ShowPage();
    // Three entries go in and two reach the engine, in their original order and in one single
    // call.
    Send({{"type", "delete-extra-files"}, {"files", {"system\\old.dll", "", "readme.txt"}}});
    EXPECT_EQ(updates->Recorded().Deletions,
              (std::vector<std::vector<std::string>>{{"system\\old.dll", "readme.txt"}}));
    EXPECT_TRUE(log.HasMessage("Deleting 2 extra files"));
    // The two numbers have different sources: 2 is how many names were passed on, 1 how many were
    // reported as deleted.
    EXPECT_TRUE(log.HasMessage("Successfully deleted 1 out of 2 files"));
    // An empty list, a list holding nothing but an empty name, and no list at all lead to the same
    // warning, and the engine is not called.
    for (const json& request : {json{{"type", "delete-extra-files"}, {"files", json::array()}},
                                json{{"type", "delete-extra-files"}, {"files", {""}}},
                                json{{"type", "delete-extra-files"}}}) {
        // Without clearing, the warning from an earlier request in this loop would satisfy the
        // check for a later one.
        log.sink->Clear();
        Send(request);
        EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "No files to delete")) << request.dump();
    }
    // The one call is the deletion from the start of the test, so the three requests in the loop
    // added none.
    EXPECT_EQ(updates->Recorded().Deletions.size(), 1u);
    EXPECT_TRUE(TakeAnswers().empty());
}

TEST_F(UpdateRequests, CancelUpdateCancelsTheRunAndClosesTheLauncherASecondLater) {
    ShowPage();
    Send({{"type", "cancel-update"}});
    EXPECT_TRUE(log.HasMessage("Update cancellation requested"));
    // The harness moves the clock by hand, so the delay is tested to the millisecond: still open
    // at 999 ms, closed at 1000 ms.
    Advance(999ms);
    EXPECT_FALSE(window->IsClosed()) << "also when no update runs";
    Advance(1ms);
    EXPECT_TRUE(window->IsClosed());
    // The window has closed by now, so TakeAnswers reads the messages that were delivered before
    // the close.
    EXPECT_TRUE(TakeAnswers().empty());
}

// This run reacts to the cancellation by returning false and not by throwing, so the page gets
// "update-completed" with success false where an exception would have given "update-cancelled".
TEST_F(UpdateRequests, CancelUpdateStopsTheRunningUpdate) {
    ShowPage();
    std::atomic<bool> running{false};
    updates->OnStartUpdate = [&](CheckType, auto&, const CancellationToken& token) {
        // Set before the wait begins, so that the test cancels a run that is really under way.
        running = true;
        for (int i = 0; i < 5000 && !token.IsCancellationRequested(); ++i) std::this_thread::sleep_for(1ms);
        return !token.IsCancellationRequested();
    };
    Browser().ReceiveMessage(R"({"type":"start-update","checkType":"quick"})");
    std::thread run = RunNextOnThread();
    while (!running) std::this_thread::sleep_for(1ms);
    // The clock is not advanced afterwards, so the delayed close does not happen and the answer
    // can still be read from the live page.
    Send({{"type", "cancel-update"}});
    run.join();
    Pump();
    EXPECT_EQ(OnlyAnswer(), (json{{"data", {{"success", false}}}, {"type", "update-completed"}}));
}

TEST_F(UpdateRequests, TheDiskSpaceQuestionWaitsForThePagesAnswer) {
    // The separator must show up in the formatted sizes below, as in "1,50 GB".
    settings.DecimalSeparator = ',';
    ShowPage();
    // No question has been raised yet, so the answer has nothing to settle and leads to a warning
    // only.
    Send({{"type", "disk-space-response"}, {"response", "retry"}});
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "No pending disk space check event"));

    // Raises a question, lets it reach the page and returns it. The object is shared with the
    // event's receiver, so the test can later see how it was settled.
    const auto ask = [&] {
        // Required and available bytes: 1,610,612,736 / 1024³ is 1.5 GB and 1,073,741,824 is 1 GB.
        // The difference of 536,870,912 bytes is the 512 MB shown as missing.
        auto question = std::make_shared<launcher::domain::InsufficientSpaceEventArgs>(1'610'612'736, 1'073'741'824, "/");
        updates->InsufficientDiskSpaceEvent.Raise(question);
        Pump();
        return question;
    };
    auto first = ask();
    EXPECT_EQ(OnlyAnswer(), (json{{"requiredSize", "1,50 GB"},
                                  {"missingSize", "512,00 MB"},
                                  {"drivePath", "/"},
                                  {"type", "insufficient-disk-space"}}));
    // A second question replaces the first.
    auto second = ask();
    // Discards the message of the second question, whose contents were already checked for the
    // first.
    TakeAnswers();
    Send({{"type", "disk-space-response"}, {"response", "retry"}});
    EXPECT_TRUE(log.HasMessage("Disk space check response: retry"));
    EXPECT_TRUE(log.HasMessage("User chose to retry after disk space check"));
    // Waiting for 0 ms only looks at the current state. The optional would be empty if the
    // question were still open; true means retry.
    EXPECT_EQ(second->UserResponse().WaitFor(0ms), std::optional<bool>(true));
    // The page's reply settles only the question raised last; the replaced one stays unanswered.
    EXPECT_FALSE(first->UserResponse().IsCompleted());
    EXPECT_FALSE(window->IsClosed());

}

// Anything but "retry" exactly ends the launcher, no answer at all included.
class DiskSpaceExit : public UpdateRequests, public testing::WithParamInterface<json> {};

// A null parameter stands for a request without the "response" field. The other parameters are
// sent as they are.
TEST_P(DiskSpaceExit, AnyOtherAnswerEndsTheLauncher) {
    ShowPage();
    auto question = std::make_shared<launcher::domain::InsufficientSpaceEventArgs>(2048, 1024, "/");
    updates->InsufficientDiskSpaceEvent.Raise(question);
    Pump();
    json request{{"type", "disk-space-response"}};
    if (!GetParam().is_null()) request["response"] = GetParam();
    Send(request);
    // The question is settled with false as well, so code waiting on it gets a result even though
    // the window closes.
    EXPECT_EQ(question->UserResponse().WaitFor(0ms), std::optional<bool>(false));
    EXPECT_TRUE(log.HasMessage("User chose to exit after disk space check"));
    EXPECT_TRUE(log.HasMessage("Closing launcher due to insufficient disk space"));
    EXPECT_TRUE(window->IsClosed());
}

// "Retry" is here because the comparison respects letter case, unlike the comparison of request
// names and check types.
INSTANTIATE_TEST_SUITE_P(Answers, DiskSpaceExit, testing::Values(json("Retry"), json("exit"), json()));

// The events are raised directly, without a run. All five are raised before the single Pump, so
// the answers also show that the order is kept.
TEST_F(UpdateRequests, EngineEventsBecomeMessages) {
    using namespace launcher::domain;
    ShowPage();
    updates->ExtraFilesFoundEvent.Raise(ExtraFilesFoundEventArgs({"system\\cheat.dll", "readme.txt"}));
    updates->DiskSpaceErrorEvent.Raise(DiskSpaceErrorEventArgs("Disk full", "system\\big.pak", "/"));
    updates->NoMirrorsAvailableEvent.Raise(NoMirrorsAvailableEventArgs("No mirrors"));
    // The earlier event gives only a message and is reported as MirrorsUnavailable without a
    // version. This one sets both values, so both must appear in its message.
    updates->NoMirrorsAvailableEvent.Raise(
        NoMirrorsAvailableEventArgs("Patch list missing", NoMirrorsErrorType::PatchlistNotFound, 17));
    // The second error has no HTTP status, and its entry must then lack "httpStatusCode"
    // altogether and not carry a null or a zero.
    updates->FileErrorsDetectedEvent.Raise(FileErrorsDetectedEventArgs(
        {FileError("a.dat", FileErrorType::NotFoundAtServer, 404), FileError("b.dat", FileErrorType::CorruptedFile)},
        "2 files failed"));
    Pump();
    const auto answers = TakeAnswers();
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0], (json{{"files", {"system\\cheat.dll", "readme.txt"}}, {"type", "extra-files-found"}}));
    EXPECT_EQ(answers[1], (json{{"message", "Disk full"},
                                {"fileName", "system\\big.pak"},
                                {"drivePath", "/"},
                                {"type", "disk-space-error"}}));
    EXPECT_EQ(answers[2], (json{{"message", "No mirrors"}, {"errorType", "MirrorsUnavailable"}, {"type", "no-mirrors-available"}}));
    EXPECT_EQ(answers[3], (json{{"message", "Patch list missing"},
                                {"errorType", "PatchlistNotFound"},
                                {"version", 17},
                                {"type", "no-mirrors-available"}}));
    EXPECT_EQ(answers[4], (json{{"message", "2 files failed"},
                                {"fileErrors",
                                 {{{"fileName", "a.dat"}, {"errorType", "NotFoundAtServer"}, {"httpStatusCode", 404}},
                                  {{"fileName", "b.dat"}, {"errorType", "CorruptedFile"}}}},
                                {"type", "file-errors-detected"}}));
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Disk space error during update: Disk full"));
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "No update mirrors available: No mirrors"));
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "File errors detected: 2 files - 2 files failed"));

    // Once the window has gone the engine's events reach nothing.
    form->Close();
    // Counting the handlers proves that the form detached itself, which merely seeing no message
    // would not.
    EXPECT_EQ(updates->ExtraFilesFoundEvent.HandlerCount(), 0u);
    EXPECT_EQ(updates->InsufficientDiskSpaceEvent.HandlerCount(), 0u);
}

// Reports from the run reach the page filtered and in the order made, before the run's answer.
TEST_F(UpdateRequests, ProgressIsFilteredAndArrivesInOrderBeforeTheAnswer) {
    ShowPage();
    updates->OnStartUpdate = [](CheckType, FakeUpdateService::Progress& progress, const CancellationToken&) {
        UpdateProgress verifying("Progress_Verifying", MessageType::Verification, 1, 3);
        // Position 1 passes without starting the throttle, since the next report follows
        // immediately and still gets through.
        progress.Report(verifying);
        verifying.CurrentFile = 2;
        progress.Report(verifying);  // passes: the first report subject to the throttle
        verifying.CurrentFile = 3;
        progress.Report(verifying);  // the last position always passes
        UpdateProgress unpack("Progress_Unpacking", MessageType::Unpack, 1, 1);
        unpack.CurrentFileName = "small.dat";
        // One byte less than 20 × 1,048,576 = 20,971,520. The report is dropped although position
        // 1 of 1 is also the last.
        unpack.CurrentFileTotalBytes = 20'971'519;
        progress.Report(unpack);  // a small file's unpacking is not shown
        UpdateProgress download("Progress_DownloadingFile", MessageType::Download, 1, 1);
        // Position 1 of 1 does not help here either: for the download the throttle decides, until
        // the report is marked as paused.
        download.CurrentFileTotalBytes = 1000;
        download.CurrentFileBytes = 500;
        progress.Report(download);  // within 500 ms of the last throttled report
        download.IsPaused = true;
        progress.Report(download);  // paused: always shown
        progress.Report(UpdateProgress("Progress_UpdateCompleted", MessageType::General, 0, 0));
        return true;
    };
    Send({{"type", "start-update"}, {"checkType", "quick"}});
    // Each message is reduced to its type, status and current file. The final answer has neither
    // of the last two, so the defaults give "update-completed", an empty status and -1, hence the
    // two spaces.
    std::vector<std::string> seen;
    for (const auto& answer : TakeAnswers())
        seen.push_back(answer["type"].get<std::string>() + " " + answer.value("status", "") + " " +
                       std::to_string(answer.value("currentFile", -1)));
    // Seven reports were made and five arrive: the unpacking and the unpaused download are
    // missing. The one download line is therefore the paused report.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "update-progress Progress_Verifying 1",
                        "update-progress Progress_Verifying 2",
                        "update-progress Progress_Verifying 3",
                        "update-progress Progress_DownloadingFile 1",
                        "update-progress Progress_UpdateCompleted 0",
                        "update-completed  -1",
                    }));
}

// Counts the calls that reset the blocked mirrors. The other methods do nothing or return empty
// results, just enough to satisfy the interface.
class RecordingDownloadService final : public launcher::infrastructure::network::IDownloadService {
public:
    std::atomic<int> Resets{0};
    launcher::infrastructure::network::DownloadResult DownloadFileAsync(
        const std::string&, const std::filesystem::path&,
        launcher::core::IProgress<launcher::infrastructure::network::DownloadProgress>*, const CancellationToken&,
        const launcher::infrastructure::network::PauseToken&) override {
        return {};
    }
    std::optional<std::string> DownloadStringAsync(const std::string&, const CancellationToken&) override { return {}; }
    void PrioritizeMirror(const std::string&) override {}
    void OptimizeMirrorsAsync(const std::string&, const CancellationToken&) override {}
    std::vector<std::string> GetCdnMirrorsAsync(const CancellationToken&) override { return {}; }
    void AddMirror(const std::string&) override {}
    void ResetBlockedMirrors() override { ++Resets; }
};

TEST_F(UpdateRequests, WindowThreadRequestsReachTheEngineAndAnswerNothing) {
    auto mirrors = std::make_shared<RecordingDownloadService>();
    // Assigned before ShowPage, which creates the form that is to use it.
    downloadService = mirrors;
    ShowPage();
    Send({{"type", "reset-blocked-mirrors"}});
    EXPECT_EQ(mirrors->Resets, 1);
    EXPECT_TRUE(log.HasMessage("Resetting blocked mirrors"));
    EXPECT_TRUE(log.HasMessage("Blocked mirrors have been reset"));
    Send({{"type", "toggle-pause"}});
    // The second toggle uses "action" and mixed case, and must reach the engine just as the first
    // did, giving a count of 2.
    Send({{"action", "Toggle-Pause"}});
    EXPECT_EQ(updates->Recorded().Pauses, 2);
    EXPECT_TRUE(TakeAnswers().empty());
}

// The log line is the same as with a service, so it alone does not show that a reset took place.
TEST_F(UpdateRequests, ResettingMirrorsWithoutADownloadServiceOnlyLogs) {
    ShowPage();
    Send({{"type", "reset-blocked-mirrors"}});
    EXPECT_TRUE(log.HasMessage("Blocked mirrors have been reset"));
    EXPECT_TRUE(TakeAnswers().empty());
}

}  // namespace
