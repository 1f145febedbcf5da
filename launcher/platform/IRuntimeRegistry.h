#pragma once
// The machine's record of installed runtimes, read-only (the registry of the system the
// launcher was first written for, under HKEY_LOCAL_MACHINE).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace launcher::platform {

// A 32-bit number, a text, or a value of any other kind.
using RegistryValue = std::variant<std::int32_t, std::string, std::vector<std::uint8_t>>;

// An open key; closed when destroyed.
class IRegistryKey {
public:
    virtual ~IRegistryKey() = default;
    virtual std::optional<RegistryValue> GetValue(const std::string& name) const = 0;
};

class IRuntimeRegistry {
public:
    virtual ~IRuntimeRegistry() = default;
    virtual bool Is64BitOperatingSystem() const = 0;
    // nullptr when the key does not exist; raises when it cannot be read.
    virtual std::unique_ptr<IRegistryKey> OpenLocalMachineKey(const std::string& path) = 0;
};

}  // namespace launcher::platform
