/*
 * Answers two known key paths with the same kind of fixed key, which reports the C and C++
 * libraries as the installed runtime; other paths give nullptr.
 */
#include "launcher/platform/LinuxRuntimeRegistry.h"

#include <gnu/libc-version.h>
#include <string>
#include <sys/utsname.h>

namespace launcher::platform {
namespace {

class RuntimeKey final : public IRegistryKey {
public:
    std::optional<RegistryValue> GetValue(const std::string& name) const override {
        if (name == "Installed") return RegistryValue(std::int32_t{1});
        // The glibc version comes from the library in use at run time, while _GLIBCXX_RELEASE is
        // fixed at compile time.
        if (name == "Version")
            return RegistryValue(std::string("glibc ") + gnu_get_libc_version() + ", libstdc++ " +
                                 std::to_string(_GLIBCXX_RELEASE));
        return std::nullopt;
    }
};

}  // namespace

bool LinuxRuntimeRegistry::Is64BitOperatingSystem() const {
    utsname system{};
    // When uname fails, the pointer size of this build decides.
    if (uname(&system) != 0) return sizeof(void*) == 8;
    // Matches names such as "x86_64" and "aarch64", but not "i686".
    return std::string_view(system.machine).find("64") != std::string_view::npos;
}

std::unique_ptr<IRegistryKey> LinuxRuntimeRegistry::OpenLocalMachineKey(const std::string& path) {
    if (path == VcRuntimeKey64 || path == VcRuntimeKey32) return std::make_unique<RuntimeKey>();
    return nullptr;
}

}  // namespace launcher::platform
