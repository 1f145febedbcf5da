#include "launcher/platform/WebKitBrowserRuntime.h"

#include <dlfcn.h>

namespace launcher::platform {

BrowserRuntimeVersion WebKitBrowserRuntime::QueryVersion() {
    // Never closed: the library may be in use by the window, and unloading GTK-based
    // libraries is not supported.
    void* handle = dlopen(_library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return {BrowserRuntimeVersion::State::NotInstalled, {}};
    using VersionPart = unsigned int (*)();
    const char* names[] = {"webkit_get_major_version", "webkit_get_minor_version", "webkit_get_micro_version"};
    std::string version;
    for (const char* name : names) {
        auto* part = reinterpret_cast<VersionPart>(dlsym(handle, name));
        if (part == nullptr) return {BrowserRuntimeVersion::State::Failed, _library + " has no " + name};
        if (!version.empty()) version += '.';
        version += std::to_string(part());
    }
    return {BrowserRuntimeVersion::State::Installed, version};
}

}  // namespace launcher::platform
