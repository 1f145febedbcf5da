/*
 * Runs console, window, restart and shared-memory operations through the platform interfaces. The
 * short overloads hand Defaults() to the overloads that take Facilities, and there Pick fills each
 * null member from the same defaults. Outcomes that report failure are logged through LoggerOf.
 * Exceptions are treated differently by operation: the console and restart calls swallow them, the
 * instance search logs them and returns 0, the mapping turns two kinds into error codes, and
 * dragging and showing a window let them through.
 */
#include "launcher/infrastructure/utils/NativeUtils.h"

#include <cerrno>

#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"
#include "launcher/platform/PlatformDefaults.h"

namespace launcher::infrastructure::utils {

namespace {

// A logger supplied in the facilities wins, and the factory is then not asked. The catch keeps a
// failed factory lookup from turning a log line into an exception, which matters most in
// DragWindow and ShowWindow, where nothing else would catch it.
logging::Logger LoggerOf(const NativeUtils::Facilities& facilities) {
    if (facilities.Log) return *facilities.Log;
    try {
        return logging::LoggerFactory::CreateLogger(NativeUtils::LogCategory);
    } catch (...) {
        return logging::Logger::Null();  // logging has not started (or has ended)
    }
}

// The fallback is dereferenced unchecked, so it must be set whenever given is null. Callers pass a
// member of Defaults() as an argument, so the default set is built even when the caller supplied
// its own facility.
template <class T>
T& Pick(const std::shared_ptr<T>& given, const std::shared_ptr<T>& fallback) {
    return given ? *given : *fallback;
}

}  // namespace

const NativeUtils::Facilities& NativeUtils::Defaults() {
    using platform::PlatformDefaults;
    // Built once, on the first call, and shared from then on; C++ makes that initialisation
    // thread-safe. The initialisers are positional and must follow the order of the members in
    // Facilities. The empty Log at the end sends LoggerOf to the factory.
    static const Facilities facilities{PlatformDefaults::WindowSystem(),  PlatformDefaults::InstanceLock(),
                                       PlatformDefaults::ProcessInfo(),   PlatformDefaults::Console(),
                                       PlatformDefaults::SystemRestart(), PlatformDefaults::SharedMemory(),
                                       std::nullopt};
    return facilities;
}

void NativeUtils::AttachOrCreateConsole() { AttachOrCreateConsole(Defaults()); }
void NativeUtils::AttachOrCreateConsole(const Facilities& facilities) {
    try {
        Pick(facilities.Console, Defaults().Console).AttachOrCreate();
    } catch (...) {
        // Best effort by contract: without a console, output goes where it went before.
    }
}

void NativeUtils::ReleaseConsole() { ReleaseConsole(Defaults()); }
void NativeUtils::ReleaseConsole(const Facilities& facilities) {
    try {
        Pick(facilities.Console, Defaults().Console).Release();
    } catch (...) {
        // Runs on the way out; a console that cannot be released is left to the process's end.
    }
}

void NativeUtils::DragWindow(WindowHandle window) { DragWindow(window, Defaults()); }
void NativeUtils::DragWindow(WindowHandle window, const Facilities& facilities) {
    const auto outcome = Pick(facilities.Windows, Defaults().Windows).BeginMoveDrag(window);
    if (!outcome) LoggerOf(facilities).Debug("Window drag not started: {Reason}", outcome.Reason);
}

void NativeUtils::ShowWindow(WindowHandle window) { ShowWindow(window, Defaults()); }
void NativeUtils::ShowWindow(WindowHandle window, const Facilities& facilities) {
    auto& windows = Pick(facilities.Windows, Defaults().Windows);
    // Only a minimised window is restored. A failed restore is logged and the raise below is still
    // tried.
    if (windows.IsIconic(window)) {
        const auto restored = windows.Restore(window);
        if (!restored) LoggerOf(facilities).Warning("Window not restored: {Reason}", restored.Reason);
    }
    const auto raised = windows.SetForeground(window);
    if (!raised) LoggerOf(facilities).Warning("Window not brought to the front: {Reason}", raised.Reason);
}

NativeUtils::WindowHandle NativeUtils::FindExistingInstanceWindow(const std::string& mutexName) {
    return FindExistingInstanceWindow(mutexName, Defaults());
}

NativeUtils::WindowHandle NativeUtils::FindExistingInstanceWindow(const std::string& mutexName,
                                                                   const Facilities& facilities) {
    try {
        // When nobody holds the lock there is no instance to look for, so the windows are not
        // listed at all.
        if (!Pick(facilities.Locks, Defaults().Locks).IsHeld(mutexName)) return 0;
        const auto& processes = Pick(facilities.Processes, Defaults().Processes);
        const std::int64_t ownId = processes.CurrentProcessId();
        const auto ownName = processes.GetProcessName(ownId);
        // Without our own process name there is nothing to compare the other windows' owners with.
        if (!ownName) return 0;

        std::vector<platform::TopLevelWindow> windows;
        const auto listed = Pick(facilities.Windows, Defaults().Windows).EnumerateWindows(windows);
        if (!listed) {
            LoggerOf(facilities).Warning("Window of the running instance not found: {Reason}", listed.Reason);
            return 0;
        }
        for (const auto& window : windows) {
            // With our id 500 and name "launcher", windows of process 0 or 500 and hidden ones are
            // passed over; a visible window of process 812 named "Launcher" matches, since case is
            // ignored. The first match in the listed order is returned.
            if (window.ProcessId == 0 || window.ProcessId == ownId || !window.Visible) continue;
            const auto name = processes.GetProcessName(window.ProcessId);
            if (name && core::CaseFolding::EqualsIgnoreCase(*name, *ownName)) return window.Handle;
        }
    } catch (const std::exception& ex) {
        LoggerOf(facilities).Warning(ex, "Window of the running instance not found");
    }
    return 0;
}

bool NativeUtils::EnableShutdownPrivilege() { return EnableShutdownPrivilege(Defaults()); }
bool NativeUtils::EnableShutdownPrivilege(const Facilities& facilities) {
    try {
        const auto outcome = Pick(facilities.Restart, Defaults().Restart).EnableShutdownPrivilege();
        if (!outcome) LoggerOf(facilities).Warning("Shutdown privilege not enabled: {Reason}", outcome.Reason);
        return outcome.Succeeded;
    } catch (...) {
        // The caller only asks whether it worked; a facility that raised did not do it.
        return false;
    }
}

bool NativeUtils::InitiateSystemRestart() { return InitiateSystemRestart(Defaults()); }
bool NativeUtils::InitiateSystemRestart(const Facilities& facilities) {
    try {
        // The two reason values occupy different bits and combine to 0x40002. This call does not
        // enable the shutdown privilege itself; that is a separate operation.
        const auto outcome = Pick(facilities.Restart, Defaults().Restart)
                                 .InitiateRestart(std::string(RestartMessage), RestartTimeoutSeconds, true,
                                                  SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION);
        if (!outcome) LoggerOf(facilities).Warning("System restart not requested: {Reason}", outcome.Reason);
        return outcome.Succeeded;
    } catch (...) {
        // The caller only asks whether it worked; a facility that raised did not do it.
        return false;
    }
}

std::unique_ptr<platform::ISharedMemoryView> NativeUtils::MapExistingForRead(const std::string& name,
                                                                            std::size_t length,
                                                                            std::uint32_t& lastError) {
    return MapExistingForRead(name, length, lastError, Defaults());
}

std::unique_ptr<platform::ISharedMemoryView> NativeUtils::MapExistingForRead(const std::string& name,
                                                                            std::size_t length,
                                                                            std::uint32_t& lastError,
                                                                            const Facilities& facilities) {
    try {
        // The local object goes out of scope on return while the view is handed to the caller, so
        // a view has to stay usable after it.
        auto object = Pick(facilities.SharedMemory, Defaults().SharedMemory).OpenExisting(name, false);
        auto view = object->MapView(0, length);
        // Set only after both opening and mapping have succeeded; a failure in either jumps to the
        // handlers below.
        lastError = ERROR_SUCCESS;
        return view;
    } catch (const core::IoError& error) {
        switch (error.Errno()) {
            case ENOENT: lastError = ERROR_FILE_NOT_FOUND; break;
            case EACCES:
            case EPERM: lastError = ERROR_ACCESS_DENIED; break;
            // An error number of 0 would read as ERROR_SUCCESS beside a null result, so EIO takes
            // its place. Other numbers pass through unchanged.
            default: lastError = error.Errno() != 0 ? static_cast<std::uint32_t>(error.Errno()) : EIO;
        }
    } catch (const core::ArgumentError&) {
        // A rejected argument carries no system error number here, so EINVAL is reported.
        // Exceptions of other types reach the caller.
        lastError = EINVAL;
    }
    return nullptr;
}

}  // namespace launcher::infrastructure::utils
