#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// One game server of the options file.
struct ServerInfo {
    int32_t Id = 0;
    std::string Name{};
};

}  // namespace launcher::domain
