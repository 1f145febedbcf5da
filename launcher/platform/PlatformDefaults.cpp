#include "launcher/platform/PlatformDefaults.h"

#include "launcher/platform/FileInstanceLock.h"
#include "launcher/platform/LinuxConsole.h"
#include "launcher/platform/LinuxNetworkAdapters.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/LinuxSystemRestart.h"
#include "launcher/platform/PosixSharedMemory.h"
#include "launcher/platform/PosixSpawnProcessStarter.h"
#include "launcher/platform/PosixTcpConnector.h"
#include "launcher/platform/SystemNameResolver.h"
#include "launcher/platform/X11WindowSystem.h"

namespace launcher::platform {

std::shared_ptr<IWindowSystem> PlatformDefaults::WindowSystem() {
    static const auto facility = std::make_shared<X11WindowSystem>();
    return facility;
}

std::shared_ptr<ISingleInstanceLock> PlatformDefaults::InstanceLock() {
    static const auto facility = std::make_shared<FileInstanceLock>();
    return facility;
}

std::shared_ptr<IProcessInfo> PlatformDefaults::ProcessInfo() {
    static const auto facility = std::make_shared<LinuxProcessInfo>();
    return facility;
}

std::shared_ptr<IProcessStarter> PlatformDefaults::ProcessStarter() {
    static const auto facility = std::make_shared<PosixSpawnProcessStarter>();
    return facility;
}

std::shared_ptr<IConsole> PlatformDefaults::Console() {
    static const auto facility = std::make_shared<LinuxConsole>();
    return facility;
}

std::shared_ptr<ISystemRestart> PlatformDefaults::SystemRestart() {
    static const auto facility = std::make_shared<LinuxSystemRestart>();
    return facility;
}

std::shared_ptr<ISharedMemory> PlatformDefaults::SharedMemory() {
    static const auto facility = std::make_shared<PosixSharedMemory>();
    return facility;
}

std::shared_ptr<INetworkAdapters> PlatformDefaults::NetworkAdapters() {
    static const auto facility = std::make_shared<LinuxNetworkAdapters>();
    return facility;
}

std::shared_ptr<INameResolver> PlatformDefaults::NameResolver() {
    static const auto facility = std::make_shared<SystemNameResolver>();
    return facility;
}

std::shared_ptr<ITcpConnector> PlatformDefaults::TcpConnector() {
    static const auto facility = std::make_shared<PosixTcpConnector>();
    return facility;
}

}  // namespace launcher::platform
