#pragma once
#include <string>
#include <vector>

namespace launcher::infrastructure::ini {

// One "key = value" line with the comment lines that stood directly above it.
struct IniKeyData {
    std::string Name;
    std::string Value;
    std::vector<std::string> Comments;  // text after ";", one entry per line
};

}  // namespace launcher::infrastructure::ini
