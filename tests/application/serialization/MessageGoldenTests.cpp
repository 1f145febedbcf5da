// The exact JSON of every host-to-page message kind, against texts written by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/domain/Account.h"
#include "launcher/domain/DownloadSpeedLimitMessage.h"
#include "launcher/domain/FirstRunConfirmationMessage.h"
#include "launcher/domain/FullCheckCompletedMessage.h"
#include "launcher/domain/GameSettingsMessage.h"
#include "launcher/domain/HostMessageFactory.h"
#include "launcher/domain/InvalidLocationMessage.h"
#include "launcher/domain/LocalAccountOperationResultMessage.h"
#include "launcher/domain/LocalAccountsListMessage.h"
#include "launcher/domain/UpdateCancelledMessage.h"
#include "launcher/domain/UpdateCheckResultMessage.h"
#include "launcher/domain/UpdateCompletedMessage.h"
#include "launcher/domain/UpdateErrorMessage.h"
#include "launcher/domain/UpdateStatusMessage.h"
#include "tests/support/TempDir.h"

namespace launcher::application::serialization {
namespace {

using namespace launcher::domain;

// Every case goes through the one default context, so indentation, member order and escaping are
// the context's own and not chosen here. The static type of the argument picks the serializer, so
// pass the concrete message and not a common base.
template <class T>
std::string Json(const T& message) {
    return LauncherJsonContext::Default.Serialize(message);
}

// The file name serves twice: with ".json" added it is the golden to read, and with its dashes
// replaced it becomes the test's name. The message is built inside write, when the test runs, so
// an exception from a factory fails that one case instead of breaking the set-up of the table.
struct GoldenCase {
    const char* file;
    std::function<std::string()> write;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter of a failed
// case. Without it the struct would be shown as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.file; }

// The process id is no constructor argument, so it is set afterwards. The bytes {1, 2, 3} are the
// same for every account.
Account MakeAccount(std::string name, std::string displayName, std::string pin, int32_t server, int32_t character,
                    int64_t processId) {
    Account account(std::move(name), std::move(displayName), {1, 2, 3}, std::move(pin), server, character);
    account.SetProcessId(processId);
    return account;
}

// Both the golden test and EverySentKindHasAGolden walk this table. A new entry needs a golden
// file of the same name, and the names must differ from each other because GoogleTest refuses
// duplicate test names in a suite.
const GoldenCase kGoldenCases[] = {
    {"update-cancelled", [] { return Json(UpdateCancelledMessage{}); }},
    {"update-status-startup",
     [] { return Json(UpdateStatusMessage{.Data = UpdateStatusData{.IsRunning = true}}); }},
    {"update-status-versions",
     [] {
         // The startup case above names only IsRunning and leaves the rest at their defaults,
         // while this one fills in all four members. The last one is the comparison of latest with
         // current, 5 > 0, so true is written.
         return Json(UpdateStatusMessage{.Data = UpdateStatusData{
                                             .IsRunning = false,
                                             .CurrentVersion = 0,
                                             .LatestVersion = 5,
                                             .IsUpdateAvailable = 5 > 0,
                                         }});
     }},
    {"update-progress-skipped", [] { return Json(HostMessageFactory::SkippedUpdateProgress()); }},
    {"update-progress-download",
     [] {
         UpdateProgress report;
         // Emptied explicitly, so that the golden shows a report with no status.
         report.Status.reset();
         report.MessageType = MessageType::Download;
         report.CurrentFile = 3;
         report.TotalFiles = 10;
         // Both byte totals are beyond 4294967295, the largest unsigned 32-bit value, so narrowing
         // anywhere on the way to the text would change the digits and fail the case.
         report.BytesDownloaded = 123456789012;
         report.TotalBytes = 987654321098;
         report.DownloadSpeed = 5242880;
         // The backslash must be escaped in JSON, and the Cyrillic letters pin how text outside
         // ASCII is written.
         report.CurrentFileName = "system\\Тест.dat.zst";
         report.CurrentFileBytes = 4194304;
         report.CurrentFileTotalBytes = 10485760;
         report.IsPaused = true;
         report.UnpackQueueSize = 2;
         // One text and one number, so the golden covers both kinds of parameter in a single list.
         report.FormatParameters = std::vector<UpdateProgress::FormatParameter>{std::string("ru"), int64_t{1}};
         return Json(HostMessageFactory::FromProgress(report));
     }},
    {"update-completed", [] { return Json(UpdateCompletedMessage{.Data = UpdateCompletedData{.Success = true}}); }},
    {"update-check-result",
     [] { return Json(UpdateCheckResultMessage{.Data = UpdateCheckResultData{.Missing = 0, .Corrupted = 7}}); }},
    {"update-error",
     [] { return Json(UpdateErrorMessage{.Error = "Access to the path '/opt/game' is denied <&>"}); }},
    {"insufficient-disk-space",
     [] {
         // The first amount is 3 GiB, which is above the signed 32-bit limit of 2147483647; the
         // second is 1 GiB.
         InsufficientSpaceEventArgs args(3'221'225'472, 1'073'741'824, "/");
         return Json(HostMessageFactory::FromEvent(args));
     }},
    {"file-errors-detected",
     [] {
         // The first error passes a third argument, 404, and the second leaves it out, so one
         // golden holds both forms.
         std::vector<FileError> errors{FileError("system\\a.dat", FileErrorType::NotFoundAtServer, 404),
                                       FileError("b.dat", FileErrorType::CorruptedFile)};
         // The summary is derived from the number of errors, here 2, so its wording is part of the
         // golden as well.
         FileErrorsDetectedEventArgs args(errors, FileErrorsDetectedEventArgs::SummaryFor(errors.size()));
         return Json(HostMessageFactory::FromEvent(args));
     }},
    {"no-mirrors-patchlist",
     [] {
         // This case gives the error type and a number; the next one passes the text alone and so
         // pins what the defaults of those two look like.
         NoMirrorsAvailableEventArgs args("Failed to download patchlist: default",
                                          NoMirrorsErrorType::PatchlistNotFound, 12);
         return Json(HostMessageFactory::FromEvent(args));
     }},
    {"no-mirrors-unavailable",
     [] {
         NoMirrorsAvailableEventArgs args("No update mirrors available. All download sources are unreachable.");
         return Json(HostMessageFactory::FromEvent(args));
     }},
    {"local-accounts-empty", [] { return Json(LocalAccountsListMessage{}); }},
    {"local-accounts",
     [] {
         LocalAccountsListMessage message;
         // Stands in for the process lookup. It throws for ids of 0 or less, so bob's entry, whose
         // id is 0, passes only if ToListEntry skips the lookup for him. Only 4242, the id of the
         // first account, counts as running.
         const auto running = [](int64_t pid) {
             if (pid <= 0) throw std::logic_error("process id 0 is never looked up");
             return pid == 4242;
         };
         // Covers an account with an empty display name, an empty pin and -1 for both server and
         // character; the second account has all of them filled in.
         message.Accounts.push_back(
             HostMessageFactory::ToListEntry(MakeAccount("Иван", "", "", -1, -1, 4242), running));
         message.Accounts.push_back(
             HostMessageFactory::ToListEntry(MakeAccount("bob", "Bob & Co", "123456", 2, 7, 0), running));
         return Json(message);
     }},
    {"local-account-data-for-edit",
     [] { return Json(HostMessageFactory::ForEdit(MakeAccount("bob", "", "123456", 2, 7, 99))); }},
    {"local-account-result-success", [] { return Json(LocalAccountOperationResultMessage{.Success = true}); }},
    {"local-account-result-process-failed",
     [] {
         // The success case sets nothing but Success, so the two goldens together show the
         // optional texts both absent and present.
         return Json(LocalAccountOperationResultMessage{
             .Success = false,
             .Error = "process_failed",
             .ErrorDetails = "Failed to start game process (error code: -1)",
             .AccountName = "bob",
         });
     }},
    {"show-first-run-confirmation",
     [] { return Json(FirstRunConfirmationMessage{.InstallPath = "/home/player/Games/Launcher/"}); }},
    {"invalid-launcher-location", [] { return Json(InvalidLocationMessage{.CurrentPath = "/tmp/"}); }},
    {"game-settings",
     [] {
         // The values are positional and follow the declaration order of the members. The single
         // false at the end pins which key the tenth value is written under.
         return Json(GameSettingsMessage{true, true, true, true, true, true, true, true, true, false});
     }},
    {"extra-files-found",
     [] {
         // U+1F600 lies outside the 16-bit range, so an escaped spelling needs the surrogate pair
         // D83D DE00, while the Cyrillic letters need one unit each.
         ExtraFilesFoundEventArgs args({"system\\old.dll", "Тест.txt", "emoji\U0001F600.txt"});
         return Json(HostMessageFactory::FromEvent(args));
     }},
    {"disk-space-error",
     [] {
         DiskSpaceErrorEventArgs args("No space left on device", "download/unpack", "/mnt/games");
         return Json(HostMessageFactory::FromEvent(args));
     }},
    {"full-check-completed",
     [] { return Json(FullCheckCompletedMessage{.Data = FullCheckCompletedData{.Success = false}}); }},
    {"download-speed-limit", [] { return Json(DownloadSpeedLimitMessage{.SpeedLimit = "Full"}); }},
    {"server-list-empty", [] { return Json(HostMessageFactory::ServerList(nullptr)); }},
    {"server-list",
     [] {
         // The factory takes a pointer, and the case before this one passes null for it. Here two
         // servers share the id 1 and the second has an empty name, so the golden also shows that
         // neither entry is merged or dropped.
         OptionsFile options;
         options.Servers = {ServerInfo{1, "Aster"}, ServerInfo{1, ""}};
         return Json(HostMessageFactory::ServerList(&options));
     }},
};

class MessageGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// The comparison is of whole texts, so a change in white space, member order or a final newline in
// the golden file fails it just as a wrong value does.
TEST_P(MessageGoldenTest, WritesTheExactText) {
    const GoldenCase& c = GetParam();
    const std::string expected =
        tests::ReadText(tests::TestDataDir() / "serialization" / "golden" / (std::string(c.file) + ".json"));
    EXPECT_EQ(c.write(), expected);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MessageGoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "update-cancelled" becomes "update_cancelled".
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(MessageKinds, EverySentKindHasAGolden) {
    // Kinds 18 and 19 are never sent; every other kind appears among the goldens.
    for (int32_t kind = 0; kind < kWebMessageTypeCount; ++kind) {
        if (kind == 18 || kind == 19) continue;
        // This is how a message of the kind must end: the type is the last member of the outermost
        // object, indented output puts a space after the colon, and the closing brace has a line
        // of its own. A message that wrote its type earlier would not be found.
        const std::string text = std::string("\"type\": \"") +
                                 std::string(WebMessageTypeText(static_cast<WebMessageType>(kind))) + "\"\n}";
        bool found = false;
        // The search goes by the written text and not by file name, because the two differ:
        // "local-account-result-success" carries the type "local-account-operation-result".
        for (const GoldenCase& c : kGoldenCases)
            if (c.write().ends_with(text)) found = true;
        EXPECT_TRUE(found) << "no golden for kind " << kind;
    }
}

// Checked while compiling, so a message that stops meeting the concept breaks the build before any
// test runs.
static_assert(WebMessageBase<UpdateProgressMessage> && WebMessageBase<UpdateCancelledMessage> &&
              WebMessageBase<LocalAccountsListMessage> && WebMessageBase<ServerListMessage>);
// The counterpart: payload parts and request types must not pass as host messages.
static_assert(!WebMessageBase<ServerData> && !WebMessageBase<FileErrorInfo> && !WebMessageBase<WebMessage> &&
              !WebMessageBase<UpdateGameSettingsMessage>);

TEST(MessageKinds, TextsOfAllKinds) {
    // The position in this array is the numeric value of the kind, so the order matters and a new
    // kind needs its text at the matching index. Positions 18 and 19 are "import-accounts" and
    // "export-accounts", the two kinds the golden check skips.
    const char* expected[] = {"extra-files-found", "insufficient-disk-space", "disk-space-error",
                              "update-check-result", "update-error", "update-completed", "update-cancelled",
                              "update-status", "full-check-completed", "update-progress", "local-accounts",
                              "local-account-data-for-edit", "local-account-operation-result",
                              "show-first-run-confirmation", "invalid-launcher-location", "game-settings",
                              "no-mirrors-available", "file-errors-detected", "import-accounts",
                              "export-accounts", "download-speed-limit", "server-list"};
    for (int32_t kind = 0; kind < kWebMessageTypeCount; ++kind) {
        const auto value = static_cast<WebMessageType>(kind);
        EXPECT_EQ(WebMessageTypeText(value), expected[kind]);
        EXPECT_EQ(ParseWebMessageType(expected[kind]), value);
        // The parser also takes the number as decimal text, so "6" and "update-cancelled" give the
        // same kind.
        EXPECT_EQ(ParseWebMessageType(std::to_string(kind)), value);
    }
    // A near miss: the real text begins with "show-".
    EXPECT_EQ(ParseWebMessageType("first-run-confirmation"), std::nullopt);
    // One past the last kind, 21, so a number is checked against the range and not simply cast.
    EXPECT_EQ(ParseWebMessageType("22"), std::nullopt);
    // A value outside the members is written as its number rather than an empty text.
    UpdateCancelledMessage odd;
    odd.Type = static_cast<WebMessageType>(40);
    EXPECT_EQ(Json(odd), "{\n  \"type\": 40\n}");
}

}  // namespace
}  // namespace launcher::application::serialization
