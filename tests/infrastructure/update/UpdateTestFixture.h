/*
 * Runs a real UpdateService against scripted collaborators and turns what it does into text that a
 * test can compare. A test publishes a TestGame, adjusts the fixture's fields and calls Run, which
 * builds the service on first use and hands it the timeline as progress sink. Handlers subscribed
 * at that moment write the service's events to the same timeline, under the same mutex as the
 * reports. Before each download a hook reads the captured log to learn whether earlier archives
 * are done. The free functions at the end build a small game and the mirror addresses expected for
 * its files.
 */
#pragma once
// The update engine over a scripted download service, a temporary game folder and settings
// stores of its own. Every progress report and event lands in one timeline; reports are
// compared in a compact text form:
//   "General Progress_LoadingPatchList 0/100"
//   "Download Progress_DownloadingFile 1/3 name=system\a.dll.a.zst file=0/380"
//   "event NoMirrorsAvailable MirrorsUnavailable: All download mirrors ..."
// Fields at their defaults are left out. By default each download waits until the unpack worker
// has finished the archives before it, so the worker's reports come in a fixed order too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedDownloadService.h"
#include "game/TestGame.h"
#include "launcher/core/InvariantFormat.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/logging/LogLevel.h"
#include "launcher/infrastructure/parsers/OptionsFileParser.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/infrastructure/persistence/UpdaterIniRepository.h"
#include "launcher/infrastructure/update/UpdateService.h"
#include "launcher/infrastructure/verification/FileVerifier.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace launcher::tests::update {

using namespace std::chrono_literals;
using domain::CheckType;
using domain::MessageType;
using domain::UpdateProgress;
using game::GameFile;
using game::TestGame;
using infrastructure::update::UpdateService;

// Builds the text form from left to right; the order of the parts is fixed because tests compare
// whole strings. A missing status shows as "(none)", while an empty one leaves nothing, so the two
// stay distinguishable.
inline std::string Describe(const UpdateProgress& p) {
    std::string text = domain::MessageTypeName(p.MessageType) + " " + p.Status.value_or("(none)");
    // An empty status leaves the separator at the end of the text. Dropping it here gives "General
    // 0/100" instead of a double space once the counter is added.
    if (p.Status && p.Status->empty()) text.pop_back();
    text += " " + std::to_string(p.CurrentFile) + "/" + std::to_string(p.TotalFiles);
    if (p.CurrentFileName && !p.CurrentFileName->empty()) text += " name=" + *p.CurrentFileName;
    // Both numbers have to be zero for the part to vanish, so a file that has just started still
    // shows as file=0/380.
    if (p.CurrentFileBytes != 0 || p.CurrentFileTotalBytes != 0)
        text += " file=" + std::to_string(p.CurrentFileBytes) + "/" + std::to_string(p.CurrentFileTotalBytes);
    if (p.BytesDownloaded != 0 || p.TotalBytes != 0)
        text += " bytes=" + std::to_string(p.BytesDownloaded) + "/" + std::to_string(p.TotalBytes);
    if (p.DownloadSpeed != 0) text += " speed=" + std::to_string(p.DownloadSpeed);
    if (p.UnpackQueueSize != 0) text += " queue=" + std::to_string(p.UnpackQueueSize);
    if (p.IsPaused) text += " paused";
    // Present but empty parameters print as params=[], unlike absent ones, which print nothing.
    if (p.FormatParameters) {
        text += " params=[";
        for (size_t i = 0; i < p.FormatParameters->size(); ++i) {
            if (i > 0) text += ",";
            // The variant holds strings or numbers. The check has to be if constexpr because
            // std::to_string does not compile for a string.
            std::visit([&](const auto& v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                    text += v;
                else
                    text += std::to_string(v);
            }, (*p.FormatParameters)[i]);
        }
        text += "]";
    }
    return text;
}

// Every report and event in the order they arrived.
class Timeline : public core::IProgress<UpdateProgress> {
public:
    // The original report is kept beside its text so that the filters below can test MessageType
    // and Status without parsing the text.
    struct Entry {
        std::optional<UpdateProgress> Report;  // none for an event
        std::string Text;
        uint64_t Seq = 0;  // order among the entries of every timeline
    };

    void Report(const UpdateProgress& value) override {
        // The sequence number is taken while the lock is held, so within one timeline Seq rises in
        // the same order as the entries are stored.
        std::lock_guard lock(_lock);
        _entries.push_back(Entry{value, Describe(value), NextSeq()});
        _changed.notify_all();
    }
    void Event(std::string text) {
        std::lock_guard lock(_lock);
        _entries.push_back(Entry{std::nullopt, "event " + std::move(text), NextSeq()});
        _changed.notify_all();
    }
    // Returns a copy, so callers can loop over it without the lock while other threads go on
    // reporting.
    std::vector<Entry> Entries() const {
        std::lock_guard lock(_lock);
        return _entries;
    }
    // The texts of the reports of the run's own thread (everything but verification and
    // unpacking) and of the events, in order.
    std::vector<std::string> RunThread() const {
        // The selection goes by MessageType, not by the thread that sent the report. Events have
        // no report and are kept.
        std::vector<std::string> texts;
        for (const auto& e : Entries())
            if (!e.Report || (e.Report->MessageType != MessageType::Verification && e.Report->MessageType != MessageType::Unpack))
                texts.push_back(e.Text);
        return texts;
    }
    std::vector<std::string> Of(MessageType type) const {
        std::vector<std::string> texts;
        for (const auto& e : Entries())
            if (e.Report && e.Report->MessageType == type) texts.push_back(e.Text);
        return texts;
    }
    // The statuses in order, a run of equal ones counted once.
    std::vector<std::string> Statuses() const {
        std::vector<std::string> statuses;
        for (const auto& e : Entries()) {
            // An event counts as a status of its own and so ends a run: A, A, event, A gives A,
            // event, A.
            std::string s = e.Report ? e.Report->Status.value_or("(none)") : e.Text;
            if (s.empty()) s = "(empty)";
            if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
        }
        return statuses;
    }
    // Returns true once an entry matches, including one that arrived before the call, and false on
    // timeout. The predicate runs with the mutex held, so it must not call back into this
    // timeline: the mutex is not recursive.
    bool WaitFor(const std::function<bool(const Entry&)>& predicate, std::chrono::milliseconds timeout) {
        std::unique_lock lock(_lock);
        return _changed.wait_for(lock, timeout, [&] {
            for (const auto& e : _entries)
                if (predicate(e)) return true;
            return false;
        });
    }
    void Clear() {
        std::lock_guard lock(_lock);
        _entries.clear();
    }

private:
    static uint64_t NextSeq() {
        // Static, so that all timelines draw from one counter and their entries can be ordered
        // against each other. The first number is 1.
        static std::atomic<uint64_t> seq{0};
        return ++seq;
    }

    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Entry> _entries;
};

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(gameDir);
        HookLockStep();
    }

    // Starts over in another folder: a new game folder, settings stores, scripted mirror and
    // service, an empty timeline and log (for the cases of a table).
    void StartOver(const TempDir& folder) {
        // The old service goes first because it was built with the previous folder, stores and
        // download service. The next call to Service builds one from the new values. Fields such
        // as lockStep, processors, freeSpace, culture and overrides keep what the test set.
        service.reset();
        gameDir = folder / "game";
        std::filesystem::create_directories(gameDir);
        settings = std::make_shared<infrastructure::persistence::OptionsRepository>(infrastructure::logging::Logger(),
                                                                                   folder / "launcher-settings.json");
        ini = std::make_shared<infrastructure::persistence::UpdaterIniRepository>(infrastructure::logging::Logger(),
                                                                                 folder / "updater.ini");
        downloads = std::make_shared<ScriptedDownloadService>();
        // The hook belongs to the download service object, so the new one needs it again.
        HookLockStep();
        timeline.Clear();
        // WaitForUnpacks counts log entries, so lines left from the previous case would distort
        // its sums.
        log.sink->Clear();
    }

    void HookLockStep() {
        // lockStep is read at each download, so a test can switch the waiting off after the
        // service has been built.
        downloads->BeforeDownload = [this](const std::string&) {
            if (lockStep) WaitForUnpacks();
        };
    }

    void TearDown() override {
        // Prints the log and the timeline for failed tests only, to show what led up to the
        // failure.
        if (HasFailure()) {
            for (const auto& line : log.sink->Messages()) std::cerr << "  log: " << line << "\n";
            for (const auto& e : timeline.Entries()) std::cerr << "  progress: " << e.Text << "\n";
        }
    }

    // Publishes the game to the scripted service.
    void Publish(const TestGame& g) {
        // Kept in the fixture as well, because SizeOf looks the archives up there.
        published = g.Publish();
        downloads->Serve(published);
    }

    // Built on the first call and reused until StartOver. The pointers, gameDir, processors and
    // realDrive are taken at that moment, so a test has to set them earlier. Free space, drive
    // failure, culture and overrides go through lambdas and can change between or during runs.
    UpdateService& Service() {
        if (!service) {
            UpdateService::Environment env;
            // A fixed time keeps whatever the service derives from the clock the same on every
            // run.
            env.Clock = [] { return std::chrono::system_clock::from_time_t(1714557600); };
            env.ProcessorCount = processors;
            if (!realDrive) {
                env.Drive = [this](const std::filesystem::path&) {
                    // The service may ask from another thread, so a test that changes freeSpace or
                    // driveFails during a run should hold driveLock too.
                    std::lock_guard lock(driveLock);
                    if (driveFails) throw core::IoError("drive cannot be queried", EIO);
                    return infrastructure::utils::DriveInfo{freeSpace, "/games/"};
                };
            }
            env.CultureName = [this] { return culture; };
            env.PatchVersionOverrides = [this] { return overrides; };
            service = std::make_unique<UpdateService>(
                log.logger, log.logger, downloads, verifier, settings, ini,
                std::make_shared<infrastructure::parsers::PatchListParser>(log.logger),
                std::make_shared<infrastructure::parsers::OptionsFileParser>(log.logger), factory, gameDir,
                std::nullopt, env);
            Subscribe(*service);
        }
        return *service;
    }

    // The handlers capture this fixture, so the service must not outlive it.
    void Subscribe(UpdateService& s) {
        s.ExtraFilesFound.Subscribe([this](const domain::ExtraFilesFoundEventArgs& e) {
            std::string text = "ExtraFilesFound";
            for (const auto& f : e.Files()) text += " " + f;
            timeline.Event(text);
        });
        s.InsufficientDiskSpace.Subscribe([this](const std::shared_ptr<domain::InsufficientSpaceEventArgs>& e) {
            timeline.Event("InsufficientDiskSpace required=" + std::to_string(e->RequiredBytes()) +
                           " available=" + std::to_string(e->AvailableBytes()) +
                           " missing=" + std::to_string(e->MissingBytes()) + " drive=" + e->DrivePath());
            // Called after the event is recorded, so the timeline shows the question before
            // anything the handler causes. It is looked up at each event and may be set after the
            // service exists; when empty, the question is only recorded.
            if (onDiskQuestion) onDiskQuestion(e);
        });
        s.DiskSpaceError.Subscribe([this](const domain::DiskSpaceErrorEventArgs& e) {
            timeline.Event("DiskSpaceError " + e.FileName() + " " + e.DrivePath() + ": " + e.ErrorMessage());
        });
        s.NoMirrorsAvailable.Subscribe([this](const domain::NoMirrorsAvailableEventArgs& e) {
            // Indexed by the enum's numeric value, so the names must follow the order of the
            // enumerators, and a new enumerator needs an entry here. The same holds for the table
            // in FileErrorsDetected.
            static const char* const kinds[] = {"MirrorsUnavailable", "PatchlistNotFound"};
            timeline.Event(std::string("NoMirrorsAvailable ") + kinds[static_cast<int>(e.ErrorType())] +
                           (e.Version() ? " v" + std::to_string(*e.Version()) : "") + ": " + e.Message());
        });
        s.FileErrorsDetected.Subscribe([this](const domain::FileErrorsDetectedEventArgs& e) {
            static const char* const kinds[] = {"CorruptedArchive", "NotFoundAtServer", "CorruptedFile"};
            std::string text = "FileErrorsDetected " + e.Message();
            // Each error adds one bracket, for example [a.dll NotFoundAtServer 404]; the number is
            // left out when there is no HTTP status.
            for (const auto& f : e.FileErrors())
                text += " [" + f.FileName() + " " + kinds[static_cast<int>(f.ErrorType())] +
                        (f.HttpStatusCode() ? " " + std::to_string(*f.HttpStatusCode()) : "") + "]";
            timeline.Event(text);
        });
    }

    bool Run(CheckType type = CheckType::FullCheck, const core::CancellationToken& token = {}) {
        return Service().StartUpdateAsync(type, timeline, token);
    }

    // Waits until the worker has finished every archive queued so far.
    void WaitForUnpacks() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            size_t queued = 0, done = 0, failed = 0;
            for (const auto& e : log.sink->Events()) {
                if (e.Template == "File downloaded and queued for unpacking: {File}") ++queued;
                if (e.Template == "Unpack completed: {File}") ++done;
                if (e.Template == "Error unpacking file {File}") ++failed;
            }
            // A failed unpack is logged twice: by the unpack and by the worker.
            if (done + failed / 2 >= queued && failed % 2 == 0) return;
            std::this_thread::sleep_for(1ms);
        }
        // Does not stop the test: the download that was waiting proceeds and the test is marked as
        // failed.
        ADD_FAILURE() << "the unpack worker did not catch up";
    }

    std::string Setting(std::string_view key) {
        // A new repository over the same file shows what was really saved, not what settings holds
        // in memory. A missing key gives an empty string, so it looks the same as an empty value.
        infrastructure::persistence::OptionsRepository fresh(infrastructure::logging::Logger(), settings->FilePath());
        return fresh.GetStringAsync(key).value_or("");
    }
    std::optional<int32_t> IntSetting(std::string_view key) {
        infrastructure::persistence::OptionsRepository fresh(infrastructure::logging::Logger(), settings->FilePath());
        // Asked first so that a missing key gives nullopt and is not mistaken for a stored number.
        if (!fresh.ContainsAsync(key)) return std::nullopt;
        return fresh.GetInt32Async(key);
    }
    std::optional<std::string> IniValue(std::string_view section, std::string_view key) {
        // Asks the shared ini object itself, unlike Setting, which opens the file anew.
        return ini->GetValueAsync(section, key);
    }
    // Compares the raw template with its placeholders, such as "Unpack completed: {File}", not the
    // finished message. LoggedMessages gives the finished texts.
    bool Logged(std::string_view messageTemplate) const {
        for (const auto& e : log.sink->Events())
            if (e.Template == messageTemplate) return true;
        return false;
    }
    size_t CountLogged(std::string_view messageTemplate) const {
        size_t n = 0;
        for (const auto& e : log.sink->Events()) n += e.Template == messageTemplate ? 1 : 0;
        return n;
    }
    std::vector<std::string> LoggedMessages(std::string_view messageTemplate) const {
        std::vector<std::string> messages;
        for (const auto& e : log.sink->Events())
            if (e.Template == messageTemplate) messages.push_back(e.RenderMessage());
        return messages;
    }
    // Size of a published archive.
    int64_t SizeOf(const std::string& path) const { return static_cast<int64_t>(published.at(path).size()); }

    // Declared before gameDir, settings and ini because their initializers build paths from it.
    TempDir dir;
    std::filesystem::path gameDir = dir / "game";
    CapturedLog log;
    Timeline timeline;
    std::shared_ptr<ScriptedDownloadService> downloads = std::make_shared<ScriptedDownloadService>();
    std::shared_ptr<infrastructure::verification::IFileVerifier> verifier =
        std::make_shared<infrastructure::verification::FileVerifier>();
    std::shared_ptr<infrastructure::persistence::OptionsRepository> settings =
        std::make_shared<infrastructure::persistence::OptionsRepository>(infrastructure::logging::Logger(),
                                                                        dir / "launcher-settings.json");
    std::shared_ptr<infrastructure::persistence::UpdaterIniRepository> ini =
        std::make_shared<infrastructure::persistence::UpdaterIniRepository>(infrastructure::logging::Logger(),
                                                                           dir / "updater.ini");
    std::shared_ptr<infrastructure::compression::CompressionProviderFactory> factory =
        std::make_shared<infrastructure::compression::CompressionProviderFactory>();
    std::map<std::string, std::string> published;
    // Set to false to let downloads run ahead of the unpack worker.
    bool lockStep = true;
    int processors = 1;  // verification in list order, so the downloads come in that order too
    std::mutex driveLock;
    // 1 TiB. The shift has to be done in int64_t, since shifting a 32-bit int by 40 is undefined.
    int64_t freeSpace = int64_t{1} << 40;
    bool driveFails = false;
    bool realDrive = false;  // the file system's own free space instead of freeSpace
    std::string culture = "en_US.UTF-8";
    std::optional<application::configuration::PatchVersionOverrideMap> overrides;
    std::function<void(const std::shared_ptr<domain::InsufficientSpaceEventArgs>&)> onDiskQuestion;
    // Declared last so that it is destroyed first, while the timeline, log and other members used
    // by its callbacks still exist.
    std::unique_ptr<UpdateService> service;
};

// A game of n small files in the base list only, one compression type each in turn.
inline TestGame SmallGame(size_t n, uint32_t seed = 3) {
    TestGame g;
    g.Lists = {{"", "base", 7}};
    static const int32_t types[] = {0, 2, 10};
    for (size_t i = 0; i < n; ++i) {
        GameFile f;
        f.Path = (i % 2 == 0 ? "system\\" : "data\\") + std::string("f") + std::to_string(i) + ".bin";
        // A different size and seed for each file, so that a mix-up between files shows in the
        // content.
        f.Content = TestGame::Content(200 + i * 37, seed + static_cast<uint32_t>(i));
        f.CompressionType = types[i % 3];
        f.Version = 1 + static_cast<int32_t>(i % 2);
        g.Files.push_back(std::move(f));
    }
    g.TestFileSize = 0;
    return g;
}

}  // namespace launcher::tests::update

namespace launcher::tests::update {

// The address of a file's full archive on the mirror.
inline std::string ArchiveUrl(const TestGame& g, const GameFile& f) {
    std::string path = f.Path;
    for (char& c : path)
        if (c == '\\') c = '/';
    const std::string name = TestGame::ArchiveName(f);
    // ArchiveName has to start with f.Path, as only what follows it is appended; its own
    // backslashes never reach the address. For system\a.dll at version 1 with archive name
    // system\a.dll.a.zst, the result is the list's Url followed by /1/system/a.dll.a.zst.
    return g.ListOf(f).Url + "/" + std::to_string(f.Version) + "/" + path + name.substr(f.Path.size());
}
// Same layout as ArchiveUrl, but the ending is fixed and does not depend on the file's compression
// type.
inline std::string DeltaUrl(const TestGame& g, const GameFile& f) {
    std::string path = f.Path;
    for (char& c : path)
        if (c == '\\') c = '/';
    return g.ListOf(f).Url + "/" + std::to_string(f.Version) + "/" + path + ".d.zst";
}

}  // namespace launcher::tests::update
