/*
 * Binds each facility interface to the class that implements it here. Every accessor goes through
 * the Shared template, whose instantiation for a class holds one static pointer, so repeated calls
 * to an accessor hand out the same object. The accessors return owning pointers to the interface,
 * and callers therefore share the object's lifetime with the static that made it.
 */
#include "launcher/platform/PlatformDefaults.h"

#include "launcher/platform/ConsoleMessageBox.h"
#include "launcher/platform/FileInstanceLock.h"
#include "launcher/platform/LinuxCodeSignature.h"
#include "launcher/platform/LinuxConsole.h"
#include "launcher/platform/LinuxElevatedRunner.h"
#include "launcher/platform/LinuxNetworkAdapters.h"
#include "launcher/platform/LinuxProcessControl.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/LinuxRuntimeRegistry.h"
#include "launcher/platform/LinuxSystemRestart.h"
#include "launcher/platform/PosixSharedMemory.h"
#include "launcher/platform/PosixSpawnProcessStarter.h"
#include "launcher/platform/PosixTcpConnector.h"
#include "launcher/platform/SystemNameResolver.h"
#include "launcher/platform/WebKitBrowserRuntime.h"
#include "launcher/platform/X11WindowSystem.h"

namespace launcher::platform {
namespace {

// One object per facility for the whole process, made on first use.
template <class Implementation>
const std::shared_ptr<Implementation>& Shared() {
    // A local static in a template exists once per Implementation, and the language makes its
    // initialization thread-safe: two threads arriving together at the first call still get one
    // object. If the constructor throws, the static stays uninitialized and the next call tries
    // again.
    static const auto facility = std::make_shared<Implementation>();
    // Returned by reference, so no owner is added here; the conversion to the interface pointer in
    // the accessors adds one, which keeps the object alive for a caller that outlasts the static.
    return facility;
}

}  // namespace

// The template argument is the only place that picks the implementation. Two accessors naming the
// same class would share a single object, since the static belongs to the class and not to the
// accessor.
std::shared_ptr<IWindowSystem> PlatformDefaults::WindowSystem() { return Shared<X11WindowSystem>(); }
std::shared_ptr<ISingleInstanceLock> PlatformDefaults::InstanceLock() { return Shared<FileInstanceLock>(); }
std::shared_ptr<IProcessInfo> PlatformDefaults::ProcessInfo() { return Shared<LinuxProcessInfo>(); }
std::shared_ptr<IProcessStarter> PlatformDefaults::ProcessStarter() { return Shared<PosixSpawnProcessStarter>(); }
std::shared_ptr<IConsole> PlatformDefaults::Console() { return Shared<LinuxConsole>(); }
std::shared_ptr<ISystemRestart> PlatformDefaults::SystemRestart() { return Shared<LinuxSystemRestart>(); }
std::shared_ptr<ISharedMemory> PlatformDefaults::SharedMemory() { return Shared<PosixSharedMemory>(); }
std::shared_ptr<INetworkAdapters> PlatformDefaults::NetworkAdapters() { return Shared<LinuxNetworkAdapters>(); }
std::shared_ptr<INameResolver> PlatformDefaults::NameResolver() { return Shared<SystemNameResolver>(); }
std::shared_ptr<ITcpConnector> PlatformDefaults::TcpConnector() { return Shared<PosixTcpConnector>(); }
std::shared_ptr<IProcessControl> PlatformDefaults::ProcessControl() { return Shared<LinuxProcessControl>(); }
std::shared_ptr<IRuntimeRegistry> PlatformDefaults::RuntimeRegistry() { return Shared<LinuxRuntimeRegistry>(); }
std::shared_ptr<IBrowserRuntime> PlatformDefaults::BrowserRuntime() { return Shared<WebKitBrowserRuntime>(); }
std::shared_ptr<ICodeSignature> PlatformDefaults::CodeSignature() { return Shared<LinuxCodeSignature>(); }
std::shared_ptr<IElevatedRunner> PlatformDefaults::ElevatedRunner() { return Shared<LinuxElevatedRunner>(); }
std::shared_ptr<IMessageBox> PlatformDefaults::MessageBox() { return Shared<ConsoleMessageBox>(); }

}  // namespace launcher::platform
