/*
 * Connects std::terminate and the thread pool to the log and the message box. Install stores the
 * box with the calling thread's id and then registers the two routes. A terminate goes through
 * OnTerminate to ReportUnhandled, then closes the log and aborts; a pool failure goes to
 * ReportUnobserved, which only logs. Both reports are noexcept and swallow their own failures.
 */
#include "launcher/application/UnhandledFailureHandlers.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "launcher/core/ThreadPool.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"
#include "launcher/platform/PlatformDefaults.h"
#include "launcher/resources/Strings.h"

namespace launcher::application {
namespace {

using infrastructure::logging::Logger;
using infrastructure::logging::LoggerFactory;

// box and windowThread belong together and are read and written under lock.
struct State {
    std::mutex lock;
    std::shared_ptr<platform::IMessageBox> box;
    std::thread::id windowThread;
};

// Before Install the box is null and the thread id matches no running thread, so ReportUnhandled
// falls back to the platform's default box.
State& GetState() {
    static State state;
    return state;
}

Logger MainWindowLogger() {
    try {
        return LoggerFactory::CreateLogger(UnhandledFailureHandlers::MainWindowCategory);
    } catch (...) {
        return Logger::Null();  // logging not started, or closed already
    }
}

// An exception_ptr shows its type only when rethrown; a null one must not be rethrown, hence the
// test.
std::string MessageOf(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "Unknown failure";
    }
    return "Unknown failure";
}

// Logs with the failure attached when it is a std::exception.
template <class Write>
void WithFailure(const std::exception_ptr& failure, Write write) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        // The pointer is valid for this call only. If write throws, the exception goes to the
        // caller: the catch (...) beside this handler does not cover it, so write never runs
        // twice.
        write(&ex);
        return;
    } catch (...) {
    }
    write(nullptr);
}

// The failure is null when terminate was called with no exception in flight. The log is closed
// first because abort runs no destructors.
[[noreturn]] void OnTerminate() {
    UnhandledFailureHandlers::ReportUnhandled(std::current_exception(), true);
    LoggerFactory::Close();
    std::abort();
}

}  // namespace

void UnhandledFailureHandlers::Install(std::shared_ptr<platform::IMessageBox> messageBox) {
    {
        State& state = GetState();
        std::lock_guard guard(state.lock);
        state.box = std::move(messageBox);
        state.windowThread = std::this_thread::get_id();
    }
    // Registered after the state is filled, so a failure right after this finds the box.
    std::set_terminate(&OnTerminate);
    core::ThreadPool::SetUnhandledExceptionHandler(&UnhandledFailureHandlers::ReportUnobserved);
}

std::string UnhandledFailureHandlers::CriticalErrorText(std::string_view message) {
    return "Critical error occurred: " + std::string(message) + "\n\nThe application will now close.";
}

void UnhandledFailureHandlers::ReportUnhandled(const std::exception_ptr& failure, bool isTerminating) noexcept {
    try {
        const Logger logger = MainWindowLogger();
        WithFailure(failure, [&](const std::exception* ex) {
            constexpr std::string_view text = "Unhandled exception occurred. IsTerminating: {IsTerminating}";
            const std::string_view terminating = isTerminating ? "True" : "False";
            if (ex) logger.Fatal(*ex, text, terminating);
            else logger.Fatal(text, terminating);
        });
        std::shared_ptr<platform::IMessageBox> box;
        {
            State& state = GetState();
            std::lock_guard guard(state.lock);
            // The box is copied under the lock and shown after its release, so an open box does
            // not block other threads that report.
            if (std::this_thread::get_id() == state.windowThread) box = state.box;
        }
        if (!box) box = platform::PlatformDefaults::MessageBox();
        box->Show(CriticalErrorText(MessageOf(failure)), resources::Strings::Error_Title(), platform::MessageBoxIcon::Error);
    } catch (...) {
        // The process is ending; nothing more can be reported.
    }
}

void UnhandledFailureHandlers::ReportUnobserved(const std::exception_ptr& failure) noexcept {
    // The log can still close after this test; the catch below covers that case.
    if (LoggerFactory::IsShuttingDown()) return;
    try {
        const Logger logger = MainWindowLogger();
        WithFailure(failure, [&](const std::exception* ex) {
            if (ex) logger.Error(*ex, "Unobserved task exception occurred");
            else logger.Error("Unobserved task exception occurred");
        });
    } catch (...) {
        // A log closed meanwhile: the failure is handled in any case.
    }
}

}  // namespace launcher::application
