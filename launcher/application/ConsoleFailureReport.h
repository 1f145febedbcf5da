#pragma once
#include <exception>
#include <ostream>

namespace launcher::application {

// How the console modes report the failure that ended them: an empty line, "ERROR: " with its
// message, then in place of a stack trace the failure's type and those nested in it.
class ConsoleFailureReport {
public:
    ConsoleFailureReport() = delete;
    static void Write(std::ostream& out, const std::exception& failure);
};

}  // namespace launcher::application
