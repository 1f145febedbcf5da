#pragma once
// The facilities of the machine the launcher runs on: the one place that names their
// implementations (above the platform layer no code does). The composition root and the services' default arguments take their
// facilities from here; tests pass fakes of the same interfaces instead. Each facility is one
// process-wide object, made on first use; all of them are safe to share between threads.
#include <memory>

#include "launcher/platform/IBrowserRuntime.h"
#include "launcher/platform/ICodeSignature.h"
#include "launcher/platform/IConsole.h"
#include "launcher/platform/IElevatedRunner.h"
#include "launcher/platform/IMessageBox.h"
#include "launcher/platform/INameResolver.h"
#include "launcher/platform/INetworkAdapters.h"
#include "launcher/platform/IProcessControl.h"
#include "launcher/platform/IProcessInfo.h"
#include "launcher/platform/IProcessStarter.h"
#include "launcher/platform/IRuntimeRegistry.h"
#include "launcher/platform/ISharedMemory.h"
#include "launcher/platform/ISingleInstanceLock.h"
#include "launcher/platform/ISystemRestart.h"
#include "launcher/platform/ITcpConnector.h"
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
    // posix_spawn, a waiting thread per child.
    static std::shared_ptr<IProcessStarter> ProcessStarter();
    static std::shared_ptr<IConsole> Console();
    static std::shared_ptr<ISystemRestart> SystemRestart();
    // POSIX shared memory.
    static std::shared_ptr<ISharedMemory> SharedMemory();
    // getifaddrs.
    static std::shared_ptr<INetworkAdapters> NetworkAdapters();
    // getaddrinfo on a thread of its own.
    static std::shared_ptr<INameResolver> NameResolver();
    // Non-blocking connect(2).
    static std::shared_ptr<ITcpConnector> TcpConnector();
    // The owner from /proc, SIGKILL through a pidfd.
    static std::shared_ptr<IProcessControl> ProcessControl();
    // The runtimes the launcher needs read as present: the C and C++ runtimes are package
    // dependencies here.
    static std::shared_ptr<IRuntimeRegistry> RuntimeRegistry();
    // The installed WebKitGTK library's version.
    static std::shared_ptr<IBrowserRuntime> BrowserRuntime();
    // Embedded publisher signatures cannot be checked here: no file passes.
    static std::shared_ptr<ICodeSignature> CodeSignature();
    // Nothing runs with elevated rights here.
    static std::shared_ptr<IElevatedRunner> ElevatedRunner();
    // Messages on standard error, for starts without a display (the window-side box is
    // gtk::GtkMessageBox).
    static std::shared_ptr<IMessageBox> MessageBox();
};

}  // namespace launcher::platform
