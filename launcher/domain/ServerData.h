#pragma once
#include <cstdint>
#include <string>

namespace launcher::domain {

// One game server as the page receives it.
struct ServerData {
    int32_t Id = 0;                               // "id"
    std::string Name{};                           // "name"
};

}  // namespace launcher::domain
