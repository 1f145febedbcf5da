/*
 * Decides whether the web engine is told to paint with the CPU, from environment variables and
 * from trying to open the GPU's render nodes. The decision reaches both through System's functions
 * and folder, so it can run against other values than the process's own. A variable that is
 * already set settles it before a device is opened.
 */
#include "launcher/platform/gtk/EnginePainting.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace launcher::platform::gtk {
namespace {

// Mesa's reading of a true boolean variable.
bool MesaTrue(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "1" || value == "true" || value == "t" || value == "yes" || value == "y";
}

// Opened for real, since a node can exist without this process having the right to use it.
bool OpensForRendering(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

EnginePainting::System EnginePainting::System::Current() {
    System system;
    system.Variable = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
    // The final 0 keeps a value that is already there.
    system.SetVariable = [](const std::string& name, const std::string& value) {
        ::setenv(name.c_str(), value.c_str(), 0);
    };
    return system;
}

bool EnginePainting::SoftwareOpenGlOnly(const System& system) {
    if (const auto forced = system.Variable("LIBGL_ALWAYS_SOFTWARE"); forced && MesaTrue(*forced)) return true;
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop, which counts as no GPU.
    for (std::filesystem::directory_iterator it(system.DeviceFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("renderD", 0) == 0 && OpensForRendering(it->path())) return false;
    return true;
}

bool EnginePainting::Choose(const System& system) {
    // Anything but "0" counts as CPU painting, an empty value included.
    if (const auto given = system.Variable(CpuRenderingVariable)) return *given != "0";
    if (!SoftwareOpenGlOnly(system)) return false;
    system.SetVariable(CpuRenderingVariable, "1");
    return true;
}

}  // namespace launcher::platform::gtk
