#pragma once
// The host's calls into the operating system and the small operations built on them: the
// console for command-line output, dragging the borderless window, restoring and raising a
// window, finding the window of a launcher that already runs, and asking for a restart.
// Stateless; every call runs on the calling thread. Each operation has a form over the
// machine's facilities and one over facilities given by the caller (tests, other back-ends).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/IConsole.h"
#include "launcher/platform/IProcessInfo.h"
#include "launcher/platform/ISharedMemory.h"
#include "launcher/platform/ISingleInstanceLock.h"
#include "launcher/platform/ISystemRestart.h"
#include "launcher/platform/IWindowSystem.h"

namespace launcher::infrastructure::utils {

class NativeUtils {
public:
    NativeUtils() = delete;

    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Utils.NativeUtils";

    // The values of the same names on the system the launcher was first written for; callers
    // keep using them as codes.
    static constexpr std::uint32_t FILE_MAP_READ = 4;
    static constexpr std::uint32_t ERROR_SUCCESS = 0;
    static constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
    static constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
    static constexpr std::uint32_t WM_NCLBUTTONDOWN = 0xA1;
    static constexpr int HTCAPTION = 2;
    static constexpr std::int32_t ATTACH_PARENT_PROCESS = -1;
    static constexpr std::uint32_t TOKEN_ADJUST_PRIVILEGES = 0x20;
    static constexpr std::uint32_t TOKEN_QUERY = 0x8;
    static constexpr std::uint32_t SE_PRIVILEGE_ENABLED = 2;
    static constexpr std::string_view SE_SHUTDOWN_NAME = "SeShutdownPrivilege";
    static constexpr std::uint32_t SHTDN_REASON_MAJOR_APPLICATION = 0x40000;
    static constexpr std::uint32_t SHTDN_REASON_MINOR_INSTALLATION = 0x2;
    static constexpr int SW_RESTORE = 9;

    static constexpr std::string_view RestartMessage = "System restart required.";
    static constexpr unsigned int RestartTimeoutSeconds = 30;

    using WindowHandle = platform::WindowHandle;

    // The facilities the operations run over. Null members are taken from the default set.
    struct Facilities {
        std::shared_ptr<platform::IWindowSystem> Windows;
        std::shared_ptr<platform::ISingleInstanceLock> Locks;
        std::shared_ptr<platform::IProcessInfo> Processes;
        std::shared_ptr<platform::IConsole> Console;
        std::shared_ptr<platform::ISystemRestart> Restart;
        std::shared_ptr<platform::ISharedMemory> SharedMemory;
        // Where failures the platform reports are written; the process-wide log when empty
        // and logging runs, else nowhere.
        std::optional<logging::Logger> Log;
    };
    // The machine's facilities (platform::PlatformDefaults).
    static const Facilities& Defaults();

    // Attaches to the parent's console, else opens one; failures are ignored.
    static void AttachOrCreateConsole();
    static void AttachOrCreateConsole(const Facilities& facilities);
    static void ReleaseConsole();
    static void ReleaseConsole(const Facilities& facilities);

    // Lets the window manager move the window as if its title bar were dragged.
    static void DragWindow(WindowHandle window);
    static void DragWindow(WindowHandle window, const Facilities& facilities);

    // Restores the window when it is minimised, then brings it to the front.
    static void ShowWindow(WindowHandle window);
    static void ShowWindow(WindowHandle window, const Facilities& facilities);

    // A shown window of another process with the same executable name as ours, when the named
    // instance lock is held; 0 otherwise (also when no window system can be reached).
    static WindowHandle FindExistingInstanceWindow(const std::string& mutexName);
    static WindowHandle FindExistingInstanceWindow(const std::string& mutexName, const Facilities& facilities);

    // Both report false here (logged with the reason): see the platform's restart stand-in.
    static bool EnableShutdownPrivilege();
    static bool EnableShutdownPrivilege(const Facilities& facilities);
    static bool InitiateSystemRestart();
    static bool InitiateSystemRestart(const Facilities& facilities);

    // Opens an existing named block read-only and maps its first `length` bytes. Returns null
    // and sets lastError to ERROR_FILE_NOT_FOUND when there is none, ERROR_ACCESS_DENIED when
    // it may not be opened, and to the system's error number for anything else (a block
    // shorter than `length` included).
    static std::unique_ptr<platform::ISharedMemoryView> MapExistingForRead(const std::string& name,
                                                                          std::size_t length,
                                                                          std::uint32_t& lastError);
    static std::unique_ptr<platform::ISharedMemoryView> MapExistingForRead(const std::string& name,
                                                                          std::size_t length,
                                                                          std::uint32_t& lastError,
                                                                          const Facilities& facilities);
};

}  // namespace launcher::infrastructure::utils
