#pragma once
#include <string>
#include <string_view>

namespace launcher::application::serialization {

// Makes a page request's text fit for the log: the values of "password" and "pin" members
// (names in any letter case, at any depth) become "***", also inside a string that holds a
// request of its own. Text that does not parse is masked by a scan of the text; when that
// cannot be sure to have caught every value, only the length is logged (a string value: "***").
// Control characters never reach the log line.
class RequestLogMasker {
public:
    static constexpr std::string_view Mask = "***";

    static std::string MaskForLog(std::string_view requestText);
};

}  // namespace launcher::application::serialization
