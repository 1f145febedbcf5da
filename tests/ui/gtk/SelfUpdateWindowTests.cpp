// The self-update's progress window on a real display: a check running on a worker drives it
// while the test's thread (the window thread) runs GLib's loop, as start-up does.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <iostream>
#include <mutex>
#include <thread>

#include "launcher/application/SelfUpdateGate.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/ZstdNative.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateService.h"
#include "launcher/infrastructure/selfupdate/XxHashChecksumCalculator.h"
#include "launcher/platform/gtk/GlibUiDispatcher.h"
#include "launcher/platform/gtk/GtkEnvironment.h"
#include "launcher/platform/gtk/GtkWindowIcon.h"
#include "launcher/resources/Strings.h"
#include "launcher/ui/CarriedResources.h"
#include "launcher/ui/MainForm.h"
#include "launcher/ui/gtk/GtkSelfUpdateWindowHost.h"
#include "platform/gtk/BrowserTestHost.h"
#include "support/CapturedLog.h"
#include "support/Ed25519TestKey.h"
#include "support/RecordingProcessStarter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::core::CancellationToken;
using launcher::infrastructure::selfupdate::SelfUpdateForm;
using launcher::infrastructure::selfupdate::SelfUpdateService;
using launcher::platform::gtk::GlibUiDispatcher;
using launcher::resources::Strings;
using launcher::ui::gtk::GtkSelfUpdateWindow;
using launcher::ui::gtk::GtkSelfUpdateWindowHost;
namespace network = launcher::infrastructure::network;

// The window drawn as it is into a PNG file (window thread).
bool WritePicture(GtkWindow* window, const fs::path& file) {
    GtkWidget* widget = GTK_WIDGET(window);
    // The layout the next frame would make, now: the labels changed just before.
    gtk_container_check_resize(GTK_CONTAINER(window));
    // Read after the resize check, so the surface has the size of the current layout and not that
    // of the previous one.
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    // The context can go first because the surface is a separate object; it must stay until the
    // file has been written.
    cairo_destroy(cr);
    fs::create_directories(file.parent_path());
    // cairo keeps an error inside the surface, so a surface that could not be created also ends up
    // as false here.
    const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

// A mirror in memory: the descriptor and a package. The package download reports its
// progress in steps and lets the test look at the window at one of them.
class SteppedMirror final : public network::IDownloadService {
public:
    // The descriptor's address ends in a t value that varies, so only the part before it is
    // compared. Any other text request gets no answer.
    std::optional<std::string> DownloadStringAsync(const std::string& url, const CancellationToken&) override {
        if (url.starts_with("launcher.xml?t=")) return Descriptor;
        return std::nullopt;
    }
    // Works synchronously on the caller's thread. A name that is not in Files fails with 404, and
    // only the package reports steps, so fetching the signature does not move the bar or call the
    // test back.
    network::DownloadResult DownloadFileAsync(const std::string& url, const fs::path& destination,
                                              launcher::core::IProgress<network::DownloadProgress>* progress,
                                              const CancellationToken&, const network::PauseToken&) override {
        const auto file = Files.find(url);
        if (file == Files.end()) return network::DownloadResult::Failed(404, true);
        if (progress && url == PackageName) {
            for (const std::int64_t percent : {0, 42, 100}) {
                progress->Report({percent, 100, 1000});
                // Called between two reports, so the download stands still at 42 of 100 for as
                // long as the test looks at the window.
                if (percent == 42 && AtHalfWay) AtHalfWay();
            }
        }
        fs::create_directories(destination.parent_path());
        launcher::tests::WriteBytes(destination, file->second);
        return network::DownloadResult::Successful();
    }
    void PrioritizeMirror(const std::string&) override {}
    void OptimizeMirrorsAsync(const std::string&, const CancellationToken&) override {}
    std::vector<std::string> GetCdnMirrorsAsync(const CancellationToken&) override { return {"memory"}; }
    void AddMirror(const std::string&) override {}
    void ResetBlockedMirrors() override {}

    // Must equal the package's key in Files; otherwise the file is still delivered, but with no
    // progress and no call to AtHalfWay.
    std::string PackageName;
    std::string Descriptor;
    std::map<std::string, std::vector<std::uint8_t>> Files;
    // Runs on the thread that downloads, not on the window thread, so it has to go through the
    // dispatcher to touch GTK. May be left empty.
    std::function<void()> AtHalfWay;
};

// The test's thread acts as the window thread. Windows are made and touched there through the
// dispatcher, while the code that drives them runs on a worker.
class SelfUpdateWindow : public testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!launcher::tests::BrowserTestHost::DisplayAvailable(&reason)) GTEST_SKIP() << reason;
        ASSERT_TRUE(launcher::platform::gtk::GtkEnvironment::Initialize());
        // Pins the language, because a test compares a title with its English text; TearDown takes
        // the setting back for later tests.
        Strings::SetCulture("en");
        dispatcher = std::make_shared<GlibUiDispatcher>();
        host = std::make_shared<GtkSelfUpdateWindowHost>(dispatcher);
    }
    void TearDown() override {
        // TearDown also runs after a skip, when no dispatcher was made. Where a test has used the
        // gate, this is a second shutdown.
        if (dispatcher) dispatcher->Shutdown();
        Strings::SetCulture(std::nullopt);
    }
    // Runs work on a worker while this thread runs the loop, as start-up runs the check.
    void OnWorker(const std::function<void()>& work) {
        // Run returns what the work returned, so false here only echoes the lambda below.
        EXPECT_FALSE(launcher::application::SelfUpdateGate::Run(
            [&](const CancellationToken&) {
                work();
                return false;
            },
            *dispatcher, CancellationToken::None()));
    }

    launcher::tests::TempDir dir;
    std::shared_ptr<GlibUiDispatcher> dispatcher;
    // Declared last and so destroyed first, before the dispatcher it was given.
    std::shared_ptr<GtkSelfUpdateWindowHost> host;
};

TEST_F(SelfUpdateWindow, TheCheckOnAWorkerShowsItsProgressAndClosesTheWindowBeforeTheRestart) {
    const std::string name = "launcher.1.0.9.0.a.zst";
    const auto program = launcher::tests::RandomBytes(200000, 3);
    launcher::tests::Ed25519TestKey publisher;
    launcher::tests::WriteBytes(dir / "program", program);
    // The package is LZMA data although its name ends in .zst; the update must still produce the
    // program's bytes, as checked at the end. A result of 0 means success.
    ASSERT_EQ(launcher::infrastructure::compression::LzmaNative::lzma_compress_file(
                  (dir / "program").string(), (dir / "package").string(), program.size(), 9, {}),
              0);
    auto mirror = std::make_shared<SteppedMirror>();
    mirror->PackageName = name;
    mirror->Files[name] = launcher::tests::ReadBytes(dir / "package");
    // Signed over the unpacked program, not over the package. The hash and size in the descriptor
    // describe the unpacked bytes too.
    mirror->Files[name + ".sig"] = publisher.Sign(program);
    mirror->Descriptor = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<launcher version=\"1.0.9.0\" hash=\"" +
                         std::to_string(launcher::infrastructure::compression::ZstdNative::xxhash32_buffer(
                             program.data(), program.size())) +
                         "\" size=\"" + std::to_string(program.size()) + "\" name=\"" + name + "\" date=\"\">\r\n</launcher>";
    const fs::path running = dir / "install" / "launcher";
    fs::create_directories(running.parent_path());
    // Stands in for the installed launcher; its content differs from the new program, so a
    // replacement can be told from a file left alone.
    launcher::tests::WriteText(running, "old launcher");
    fs::permissions(running, fs::perms(0755));

    // At 42 % the worker looks at the window through the window thread.
    GtkSelfUpdateWindow::Content halfWay;
    std::thread::id windowThread;
    const fs::path picture = fs::path(LAUNCHER_SCREENSHOT_DIR) / "self-update-window.png";
    bool pictureWritten = false;
    // Runs on the worker, in the middle of the package download. The locals it fills are read only
    // after the gate has returned.
    mirror->AtHalfWay = [&] {
        const auto window = host->LastWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsOpen());
        window->ProcessPendingMessages();
        halfWay = window->Read();
        // GTK may be used only on the thread that runs the loop. InvokeSync waits for the work to
        // finish, so capturing locals by reference is sound.
        dispatcher->InvokeSync([&] {
            windowThread = std::this_thread::get_id();
            pictureWritten = WritePicture(window->NativeWindow(), picture);
        });
    };

    auto starter = std::make_shared<launcher::tests::RecordingProcessStarter>();
    launcher::tests::CapturedLog log;
    SelfUpdateService::Options options;
    // Points the service at the file in the temporary folder, so the running test program is not
    // the one replaced.
    options.ExecutablePath = [&] { return std::optional<fs::path>(running); };
    options.CurrentVersion = launcher::core::VersionNumber(1, 0, 8, 0);
    options.PublisherKey = publisher.PublicKey();
    options.GameFolder = dir / "game";
    // Records the restart for the check on its arguments below.
    options.Starter = starter;
    options.WindowHost = host;
    SelfUpdateService service(log.logger, mirror,
                              std::make_shared<launcher::infrastructure::compression::CompressionProviderFactory>(),
                              std::make_shared<launcher::infrastructure::selfupdate::XxHashChecksumCalculator>(), options);

    std::thread::id checkThread;
    // Blocks here, turning the window loop, until the check on the worker has ended; only then are
    // the results compared.
    const bool replaced = launcher::application::SelfUpdateGate::Run(
        [&](const CancellationToken& token) {
            checkThread = std::this_thread::get_id();
            return service.CheckAndUpdateAsync(token);
        },
        *dispatcher, CancellationToken::None());

    EXPECT_TRUE(replaced);
    // The installed file holds the unpacked program, so the package went through download,
    // unpacking and replacement.
    EXPECT_EQ(launcher::tests::ReadBytes(running), program);
    EXPECT_EQ(starter->LastArguments(), std::vector<std::string>{"--from-update"});
    EXPECT_EQ(windowThread, std::this_thread::get_id()) << "the window lives on the thread that runs the loop";
    EXPECT_NE(checkThread, std::this_thread::get_id());
    EXPECT_EQ(halfWay.Title, "Launcher Update");
    EXPECT_EQ(halfWay.Percent, "42%");
    // 42 of 100 gives a bar fraction of 0.42, next to the label "42%".
    EXPECT_DOUBLE_EQ(halfWay.Fraction, 0.42);
    EXPECT_EQ(halfWay.Status, Strings::Format(Strings::SelfUpdate_Downloading(), name));
    ASSERT_TRUE(pictureWritten);
    std::cout << "screenshot: " << picture.string() << std::endl;
    // Closed before the new program was started, and the loop has ended with the check.
    ASSERT_NE(host->LastWindow(), nullptr);
    // The host still hands out its last window after the close, so its state can be asked for.
    EXPECT_FALSE(host->LastWindow()->IsOpen());
    EXPECT_FALSE(dispatcher->Post([] {})) << "the gate shuts its dispatcher down";
}

TEST_F(SelfUpdateWindow, TheWindowIsAFixedToolWindowThatTheCheckDrives) {
    // Set before the window is made, so that its texts come from the Russian set.
    Strings::SetCulture("ru");
    OnWorker([&] {
        const auto shown = host->Show(CancellationToken::None());
        ASSERT_NE(shown, nullptr);
        const auto window = host->LastWindow();
        // Before any report the status is the bare downloading text, with no package name put into
        // it.
        EXPECT_EQ(window->Read().Status, Strings::SelfUpdate_Downloading());
        EXPECT_EQ(window->Read().Percent, "0%");
        // The getters need the window thread too, and the worker waits until they are done.
        dispatcher->InvokeSync([&] {
            GtkWindow* native = window->NativeWindow();
            int width = 0;
            int height = 0;
            gtk_window_get_size(native, &width, &height);
            EXPECT_EQ(width, SelfUpdateForm::ClientWidth);
            EXPECT_EQ(height, SelfUpdateForm::ClientHeight);
            EXPECT_EQ(gtk_window_get_type_hint(native), GDK_WINDOW_TYPE_HINT_UTILITY);
            EXPECT_FALSE(gtk_window_get_resizable(native));
            // Only the close button is withheld from the desktop; a close request still ends the
            // window, as the next test shows.
            EXPECT_FALSE(gtk_window_get_deletable(native));
            EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(native));
            EXPECT_NE(gtk_window_get_icon(native), nullptr) << "the launcher's icon";
        });

        // Through the form, as the check drives it: the bar held to 0..100, the label as given.
        SelfUpdateForm form(shown);
        // GTK's bar takes a fraction from 0 to 1, so 105 becomes 1.0 and -5 becomes 0.0, while 7 /
        // 100 gives 0.07. The label is not limited, so a wrong percentage stays visible as a
        // number.
        for (const auto& [percent, fraction, label] :
             {std::tuple{105, 1.0, "105%"}, std::tuple{-5, 0.0, "-5%"}, std::tuple{7, 0.07, "7%"}}) {
            form.UpdateProgress(percent, "status " + std::to_string(percent));
            const auto content = window->Read();
            EXPECT_DOUBLE_EQ(content.Fraction, fraction) << percent;
            EXPECT_EQ(content.Percent, label);
            EXPECT_EQ(content.Status, "status " + std::to_string(percent));
        }
        form.SetStatus(Strings::SelfUpdate_Verifying());
        EXPECT_EQ(window->Read().Status, Strings::SelfUpdate_Verifying());
        EXPECT_EQ(window->Read().Title, Strings::SelfUpdate_Title());
        const fs::path picture = fs::path(LAUNCHER_SCREENSHOT_DIR) / "self-update-window-ru.png";
        bool written = false;
        dispatcher->InvokeSync([&] { written = WritePicture(window->NativeWindow(), picture); });
        ASSERT_TRUE(written);
        std::cout << "screenshot: " << picture.string() << std::endl;

        SelfUpdateService::SafeCloseForm(&form);
        EXPECT_FALSE(window->IsOpen());
        // A wait of zero succeeds only if the window is already closed, so SafeCloseForm does not
        // return before that.
        EXPECT_TRUE(window->WaitUntilClosed(0ms));
        // Closing the window directly a second time throws; SafeCloseForm is the way to close when
        // it may already be gone.
        EXPECT_THROW(window->Close(), launcher::core::ObjectDisposedError);
        SelfUpdateService::SafeCloseForm(&form);  // a window already gone is ignored
        form.UpdateProgress(50, "late");          // and takes nothing any more
        // Reading a closed window gives empty content, not the last values it showed.
        EXPECT_EQ(window->Read().Percent, "");
        host->WaitForEnd(1000ms);
    });
}

TEST_F(SelfUpdateWindow, ClosedFromTheDesktopTheWindowIsGoneAndTheCheckGoesOn) {
    OnWorker([&] {
        const auto shown = host->Show(CancellationToken::None());
        ASSERT_NE(shown, nullptr);
        SelfUpdateForm form(shown);
        // gtk_window_close only queues the request, so the window may still be open when
        // InvokeSync returns; hence the wait that follows.
        dispatcher->InvokeSync([&] { gtk_window_close(host->LastWindow()->NativeWindow()); });
        // Waits on the worker while the other thread's loop handles the close. The same wait on
        // the window thread would hold up the very loop it depends on.
        EXPECT_TRUE(host->LastWindow()->WaitUntilClosed(5s));
        form.UpdateProgress(30, "after the close");  // nothing to show it on, nothing raised
        // The window is already gone here, so this must pass quietly, just as after a close by the
        // check itself.
        SelfUpdateService::SafeCloseForm(&form);
        host->WaitForEnd(1000ms);
        EXPECT_FALSE(shown->IsOpen());
    });
}

// The windows GTK has now.
guint Toplevels() {
    // The caller owns the list but not the windows in it, so only the list is freed. Windows that
    // were never shown are counted too, which would reveal one made and then left hidden.
    GList* list = gtk_window_list_toplevels();
    const guint count = g_list_length(list);
    g_list_free(list);
    return count;
}

// Takes three cases in a fixed order: cancelled while waiting, cancelled beforehand, and refused
// after shutdown. The last needs the dispatcher that OnWorker leaves shut down, so it has to come
// at the end.
TEST_F(SelfUpdateWindow, ACancelledOrRefusedShowMakesNoWindow) {
    // Cancelled while the window thread is busy elsewhere: the window is never made.
    const guint before = Toplevels();
    launcher::core::CancellationTokenSource source;
    std::atomic<bool> canceled{false};
    // A plain thread and not OnWorker, because the loop must stand still while Show waits.
    std::thread worker([&] {
        try {
            host->Show(source.Token());
        } catch (const launcher::core::OperationCanceled&) {
            canceled = true;
        }
    });
    std::this_thread::sleep_for(100ms);  // the loop does not run meanwhile: the work waits
    // If the worker has not reached Show within the 100 ms, it finds the token already cancelled
    // and throws the same exception.
    source.Cancel();
    // Nothing turns the loop here, so this join returns only because the cancellation releases
    // Show from its wait.
    worker.join();
    EXPECT_TRUE(canceled);
    while (gtk_events_pending()) gtk_main_iteration();  // the window thread gets to the posted work
    // The work posted by Show has had its turn by now and must have noticed the cancellation.
    EXPECT_EQ(Toplevels(), before);
    EXPECT_EQ(host->LastWindow(), nullptr);

    OnWorker([&] {
        launcher::core::CancellationTokenSource cancelled;
        cancelled.Cancel();
        // This time the loop is running and could serve the request, so the refusal comes from the
        // token alone.
        EXPECT_THROW(host->Show(cancelled.Token()), launcher::core::OperationCanceled);
        EXPECT_EQ(host->LastWindow(), nullptr);
    });
    // Once the window thread takes no more work (the gate shut it down) a worker gets no
    // window, and does not wait.
    std::shared_ptr<launcher::infrastructure::selfupdate::ISelfUpdateWindow> fromWorker;
    // Joined at once with no loop running: if Show waited for the window thread, the test would
    // hang here.
    std::thread([&] { fromWorker = host->Show(CancellationToken::None()); }).join();
    EXPECT_EQ(fromWorker, nullptr);
}

TEST_F(SelfUpdateWindow, WindowIconsAreReadFromIconFilesWithPngImages) {
    // Never shown; the icon is a property that can be set and read on a hidden window.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const auto favicon = launcher::ui::CarriedResources::Embedded()->Open(launcher::ui::MainForm::IconResourceName);
    ASSERT_TRUE(favicon.has_value());
    // A copy of the carried bytes, so that a damaged variant can be made from it.
    const std::string ico(favicon->Data);
    // The icon file's one PNG image, on its own.
    const auto offset = static_cast<unsigned char>(ico[18]) | static_cast<unsigned char>(ico[19]) << 8;
    // Taking everything up to the end of the file is right only because the file has a single
    // image.
    const std::string png = ico.substr(static_cast<size_t>(offset));
    std::string brokenEntry = ico;
    // Byte 17 is the highest byte of the entry's four-byte size at 14 to 17, so 0x7f makes the
    // size more than two billion bytes.
    brokenEntry[17] = '\x7f';  // the image's size runs past the file's end

    struct Case {
        const char* what;
        std::string data;
        bool accepted;
    };
    for (const auto& c : {Case{"the carried icon file", ico, true}, Case{"a PNG file", png, true},
                          Case{"an entry past the end", brokenEntry, false}, Case{"no image", "not an image", false},
                          Case{"nothing", "", false}}) {
        // Cleared before each case; otherwise the icon from an accepted case would still be there
        // and hide a refusal that follows.
        gtk_window_set_icon(GTK_WINDOW(window), nullptr);
        const auto outcome = launcher::platform::gtk::GtkWindowIcon::Set(GTK_WINDOW(window), c.data);
        EXPECT_EQ(outcome.Succeeded, c.accepted) << c.what << ": " << outcome.Reason;
        // A refused file must leave the window without an icon, not with a partly read one.
        EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(window)) != nullptr, c.accepted) << c.what;
    }
    // GTK itself holds on to a toplevel window, so it stays until it is destroyed explicitly.
    gtk_widget_destroy(window);
    // The data is the valid icon file, so the missing window is the only reason for the refusal.
    EXPECT_FALSE(launcher::platform::gtk::GtkWindowIcon::Set(nullptr, ico).Succeeded);
}

}  // namespace
