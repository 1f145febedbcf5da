/*
 * Prints a failure's message, then one line for each captured entry, and flushes so that the text
 * is out before the process goes on to end.
 */
#include "launcher/application/ConsoleFailureReport.h"

#include "launcher/infrastructure/logging/LogExceptionInfo.h"

namespace launcher::application {

void ConsoleFailureReport::Write(std::ostream& out, const std::exception& failure) {
    out << "\nERROR: " << failure.what() << "\n";
    for (const auto& info : infrastructure::logging::LogExceptionInfo::Capture(failure))
        out << "   at " << info.TypeName << ": " << info.Message << "\n";
    out << std::flush;
}

}  // namespace launcher::application
