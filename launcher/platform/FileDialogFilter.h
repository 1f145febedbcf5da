#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace launcher::platform {

// One entry of a file dialog's type list: a shown name and its name patterns.
struct FileDialogFilter {
    std::string Name;
    std::vector<std::string> Patterns;

    // Reads the "Name|*.a;*.b|Name|*.*" form: names and pattern lists alternate, patterns are
    // separated by ';'. Raises ArgumentError("filter") on an odd number of parts or an empty
    // pattern list.
    static std::vector<FileDialogFilter> Parse(std::string_view filter);
};

}  // namespace launcher::platform
