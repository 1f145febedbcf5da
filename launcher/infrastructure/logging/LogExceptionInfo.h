#pragma once
#include <exception>
#include <string>
#include <vector>

namespace launcher::infrastructure::logging {

// What an event keeps of a failure: its type name and message. Taken when the event is
// written, since the failure object itself does not outlive the catch block.
struct LogExceptionInfo {
    std::string TypeName;  // demangled, e.g. "launcher::core::IoError"
    std::string Message;   // what()

    // The failure and, through std::nested_exception, every failure nested in it.
    static std::vector<LogExceptionInfo> Capture(const std::exception& exception);
    static std::vector<LogExceptionInfo> Capture(const std::exception_ptr& exception);
};

}  // namespace launcher::infrastructure::logging
