/*
 * Checks the plain data types of the domain, from their default values through copying to the
 * conversions that prepare them for the page. An account goes through HostMessageFactory to become
 * either a list entry or the data of the edit form, and the two treat an empty display name
 * differently. Two parts involve threads: the process id of an account, written by one thread
 * while another reads it, and the answer to a lack of space, on which one thread blocks until
 * another completes or cancels it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Errors.h"
#include "launcher/domain/Account.h"
#include "launcher/domain/HostMessageFactory.h"
#include "launcher/domain/InsufficientSpaceEventArgs.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/domain/UpdateProgress.h"
#include "launcher/domain/WebMessage.h"

namespace launcher::domain {
namespace {

TEST(OptionsFile, CreationValues) {
    const OptionsFile options;
    EXPECT_EQ(options.FullCheckFrequency, 7);
    EXPECT_EQ(options.DefaultCompressionType, 10);
    EXPECT_TRUE(options.Program.empty());
    EXPECT_FALSE(options.AllowMultipleRun);
    EXPECT_FALSE(options.CloseUpdater);
    EXPECT_TRUE(options.DomainUrlList.empty() && options.LoginIpsList.empty() && options.PatchLists.empty() &&
                options.HardCheckFiles.empty() && options.SoftCheckFiles.empty() && options.Servers.empty());
    // -1 means that no patch list is stored under the key.
    EXPECT_EQ(options.GetPatchListVersion(""), -1);
}

TEST(OptionsFile, PatchListVersionsByExactKey) {
    OptionsFile options;
    options.SetPatchList("", PatchListInfo{12, "", "base"});
    options.SetPatchList("all", PatchListInfo{3, "all", "all"});
    options.SetPatchList("ru", PatchListInfo{5, "ru", "ru"});
    EXPECT_EQ(options.GetPatchListVersion(""), 12);
    EXPECT_EQ(options.GetPatchListVersion("all"), 3);
    EXPECT_EQ(options.GetPatchListVersion("ru"), 5);
    // Keys are case-sensitive, and an unknown language does not fall back to the "all" entry.
    EXPECT_EQ(options.GetPatchListVersion("RU"), -1);
    EXPECT_EQ(options.GetPatchListVersion("en"), -1);
    // A later entry of the same key replaces the earlier one in its place.
    options.SetPatchList("", PatchListInfo{13, "", "base2"});
    // Guards the indexing below, and shows that the replacement did not append a fourth entry.
    ASSERT_EQ(options.PatchLists.size(), 3u);
    EXPECT_EQ(options.PatchLists[0].first, "");
    EXPECT_EQ(options.PatchLists[0].second.PatchListUrl, "base2");
    EXPECT_EQ(options.GetPatchListVersion(""), 13);
}

TEST(Account, ConstructorsAndCopies) {
    const Account empty;
    EXPECT_EQ(empty.ServerId, -1);
    EXPECT_EQ(empty.CharacterNumber, -1);
    EXPECT_EQ(empty.ProcessId(), 0);
    EXPECT_TRUE(empty.Name.empty() && empty.DisplayName.empty() && empty.Pin.empty() && empty.PasswordHashed.empty());

    Account account(" Bob ", "", {0x01, 0xFF}, "1234");
    EXPECT_EQ(account.Name, " Bob ");  // taken unchanged
    EXPECT_EQ(account.ServerId, -1);
    EXPECT_EQ(account.CharacterNumber, -1);
    account.SetProcessId(4242);
    // Copying and moving both carry the process id along with the other fields.
    Account copy = account;
    EXPECT_EQ(copy.ProcessId(), 4242);
    EXPECT_EQ(copy.PasswordHashed, (std::vector<uint8_t>{0x01, 0xFF}));
    Account moved = std::move(copy);
    EXPECT_EQ(moved.ProcessId(), 4242);
    // Assignment replaces the process id as well: the new account has none, so the 4242 held
    // before does not survive as a leftover.
    copy = Account("x", "y", {}, "", 3, 4);
    EXPECT_EQ(copy.ProcessId(), 0);
    EXPECT_EQ(copy.CharacterNumber, 4);
}

TEST(Account, ProcessIdIsSafeToReadWhileTheMonitorWritesIt) {
    auto account = std::make_shared<Account>("a", "", std::vector<uint8_t>{}, "");
    std::thread monitor([account] {
        // The values only grow, so a reader that ever sees a smaller one than before has read a
        // wrong value.
        for (int64_t i = 1; i <= 10000; ++i) account->SetProcessId(i);
    });
    int64_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        const int64_t seen = account->ProcessId();
        EXPECT_GE(seen, last);
        last = seen;
    }
    // Joining first makes the last written value, 10000, certain for the check below.
    monitor.join();
    EXPECT_EQ(account->ProcessId(), 10000);
}

TEST(HostMessageFactory, AccountEntries) {
    Account account("bob", "", {9}, "77", 3, 4);
    account.SetProcessId(500);
    // An exited process keeps its id in the list but is not running; a failed check is not running.
    LocalAccountData entry = HostMessageFactory::ToListEntry(account, [](int64_t) { return false; });
    EXPECT_EQ(entry.ProcessId, 500);
    EXPECT_FALSE(entry.IsGameRunning);
    // The account has no display name yet, so the list entry shows its login name instead.
    EXPECT_EQ(entry.DisplayName, "bob");
    // An exception from the running check is absorbed, so one process that cannot be queried does
    // not break the list.
    entry = HostMessageFactory::ToListEntry(account, [](int64_t) -> bool { throw std::runtime_error("no access"); });
    EXPECT_FALSE(entry.IsGameRunning);
    // The check receives the account's own process id, here 500.
    entry = HostMessageFactory::ToListEntry(account, [](int64_t pid) { return pid == 500; });
    EXPECT_TRUE(entry.IsGameRunning);
    account.DisplayName = "Bob";
    // A null check function is accepted, and a stored display name takes precedence over the login
    // name.
    EXPECT_EQ(HostMessageFactory::ToListEntry(account, nullptr).DisplayName, "Bob");

    account.DisplayName.clear();
    const LocalAccountDataForEditMessage edit = HostMessageFactory::ForEdit(account);
    EXPECT_EQ(edit.DisplayName, "");  // as stored, unlike the list
    // The form gets an empty password although the account holds a hash, while the PIN is handed
    // over as stored.
    EXPECT_EQ(edit.Password, "");
    EXPECT_EQ(edit.Pin, "77");
    EXPECT_EQ(edit.ServerId, 3);
}

TEST(UpdateProgress, Constructors) {
    const UpdateProgress empty;
    EXPECT_EQ(empty.Status, "");
    EXPECT_EQ(empty.CurrentFileName, "");
    EXPECT_EQ(empty.MessageType, MessageType::General);
    EXPECT_FALSE(empty.FormatParameters.has_value());
    const UpdateProgress report("Progress_DownloadingFile", MessageType::Download, 2, 9);
    EXPECT_EQ(report.Status, "Progress_DownloadingFile");
    EXPECT_EQ(report.CurrentFile, 2);
    EXPECT_EQ(report.TotalFiles, 9);
    EXPECT_EQ(report.CurrentFileName, "");
    EXPECT_EQ(report.BytesDownloaded, 0);
}

TEST(WebMessage, DefaultsAndRequestName) {
    WebMessage message;
    EXPECT_EQ(message.ServerId, -1);
    EXPECT_EQ(message.CharacterNumber, -1);
    EXPECT_EQ(message.RawRequestName(), std::nullopt);
    message.Type = "minimize";
    EXPECT_EQ(message.RawRequestName(), "minimize");
    // Action takes precedence over Type, and presence decides, not content: an empty action still
    // hides "minimize".
    message.Action = "";
    EXPECT_EQ(message.RawRequestName(), "");  // an empty action counts as present
}

TEST(InsufficientSpaceEventArgs, MissingBytesAndTheOneShotAnswer) {
    auto args = std::make_shared<InsufficientSpaceEventArgs>(100, 250, "/");
    // The first amount minus the second: 100 - 250.
    EXPECT_EQ(args->MissingBytes(), -150);  // not clamped
    EXPECT_FALSE(args->UserResponse().IsCompleted());

    std::optional<bool> seen;
    // The thread may reach Wait before or after the answer is set, and must get true either way.
    // seen is captured by reference and read only after the join, so the threads do not race on
    // it.
    std::thread engine([&] { seen = args->UserResponse().Wait(); });
    EXPECT_TRUE(args->UserResponse().TrySetResult(true));
    engine.join();
    EXPECT_EQ(seen, true);
    EXPECT_FALSE(args->UserResponse().TrySetResult(false));  // completed once
    // The refused second answer leaves the first in place, and a wait after completion returns it.
    EXPECT_TRUE(args->UserResponse().Wait());
}

TEST(InsufficientSpaceEventArgs, WaitEndsWhenTheRunIsCancelled) {
    InsufficientSpaceEventArgs args(2, 1, "/");
    std::stop_source source;
    bool canceled = false;
    std::thread engine([&] {
        // The exception has to be caught inside the thread, since one that escapes a std::thread
        // function ends the process.
        try {
            args.UserResponse().Wait(core::CancellationToken(source.get_token()));
        } catch (const core::OperationCanceled&) {
            canceled = true;
        }
    });
    // Gives the thread time to block in Wait, so that the stop request normally has to wake it. If
    // the thread is slower, it meets a token already stopped and the same result is expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
    engine.join();
    EXPECT_TRUE(canceled);
}

}  // namespace
}  // namespace launcher::domain
