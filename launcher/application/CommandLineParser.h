#pragma once
// Our own parser of the launcher's command line. Any error (an option it does not know, a
// stray value, a value option without its value or given twice, a flag given a value) leaves
// every switch at its default; start-up reports the errors and goes on.
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/configuration/ProgramSwitches.h"

namespace launcher::application {

struct CommandLineParseResult {
    // The switches the arguments give; the defaults when there are errors. CommandLineArgs
    // holds the arguments in every case.
    configuration::ProgramSwitches Switches;
    // One text per problem, for standard error.
    std::vector<std::string> Errors;

    bool Succeeded() const noexcept { return Errors.empty(); }
};

class CommandLineParser {
public:
    CommandLineParser() = delete;

    static CommandLineParseResult Parse(const std::vector<std::string>& arguments);

    // "name=version;name2=version2": parts split at ';' (empty ones dropped), each at its
    // first '='; the trimmed right side a decimal 32-bit number (sign and white space
    // allowed) stores trimmed left side -> number, a later part replacing an earlier one of
    // the same name (ignoring case). Other parts are skipped silently.
    static configuration::PatchVersionOverrideMap ParsePatchVersionOverrides(std::string_view value);
};

}  // namespace launcher::application
