#pragma once
// The facilities of the machine the launcher runs on: the one place above which no code names
// an implementation. The composition root and the services' default arguments take their
// facilities from here; tests pass fakes of the same interfaces instead. Each facility is one
// process-wide object, made on first use; all of them are safe to share between threads.
#include <memory>

#include "launcher/platform/IConsole.h"
#include "launcher/platform/INetworkAdapters.h"
#include "launcher/platform/IProcessInfo.h"
#include "launcher/platform/ISharedMemory.h"
#include "launcher/platform/ISingleInstanceLock.h"
#include "launcher/platform/ISystemRestart.h"
#include "launcher/platform/IWindowSystem.h"

namespace launcher::platform {

class PlatformDefaults {
public:
    PlatformDefaults() = delete;

    // X11 on $DISPLAY.
    static std::shared_ptr<IWindowSystem> WindowSystem();
    // Lock files ("Global\" in the temporary folder, "Local\" in $XDG_RUNTIME_DIR).
    static std::shared_ptr<ISingleInstanceLock> InstanceLock();
    // /proc.
    static std::shared_ptr<IProcessInfo> ProcessInfo();
    static std::shared_ptr<IConsole> Console();
    static std::shared_ptr<ISystemRestart> SystemRestart();
    // POSIX shared memory.
    static std::shared_ptr<ISharedMemory> SharedMemory();
    // getifaddrs.
    static std::shared_ptr<INetworkAdapters> NetworkAdapters();
};

}  // namespace launcher::platform
