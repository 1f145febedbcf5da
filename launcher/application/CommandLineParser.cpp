/*
 * Turns the raw arguments into program switches in two phases. Parse first walks the arguments,
 * sorting them into flags, values and errors, and touches no switch while doing so. Apply then
 * sets the fields, and only when the walk found no error, so a half-applied command line cannot
 * occur. The patch version list has its own small parser, which skips bad parts where Parse would
 * report an error.
 */
#include "launcher/application/CommandLineParser.h"

#include <map>
#include <optional>

#include "launcher/application/CommandLineOptions.h"
#include "launcher/core/InvariantFormat.h"

namespace launcher::application {
namespace {

std::string_view Trim(std::string_view text) {
    // Covers the space and the control characters from tab to carriage return, whatever the
    // locale.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The option an argument names, itself or before an "=".
const CommandLineOption* OptionOf(std::string_view argument) {
    // For "--login-ip=host" the whole text is no option, so the part before the first "=" is
    // looked up.
    if (const auto* option = CommandLineOptions::Find(argument)) return option;
    const size_t equals = argument.find('=');
    return equals == std::string_view::npos ? nullptr : CommandLineOptions::Find(argument.substr(0, equals));
}

// Links table names to switch fields: an option added to the table also needs a branch here, or it
// parses without effect.
void Apply(configuration::ProgramSwitches& switches, std::string_view name, const std::optional<std::string>& value) {
    if (name == "--offline-mode") switches.IsOfflineMode = true;
    else if (name == "--debug") switches.IsDebugMode = true;
    else if (name == "--dev-tools") switches.IsDevToolsEnabled = true;
    else if (name == "--publish") switches.IsPublishMode = true;
    else if (name == "--from-update") switches.IsFromUpdate = true;
    else if (name == "--skip-update") switches.SkipGameUpdate = true;
    else if (name == "--skip-self-update") switches.SkipSelfUpdate = true;
    else if (name == "--no-download-cache") switches.NoDownloadCache = true;
    else if (name == "--speed-test") switches.IsSpeedTestMode = true;
    else if (name == "--login-ip") switches.LoginIp = value;
    else if (name == "--patch-version" && value && !value->empty())
        switches.PatchVersionOverrides = CommandLineParser::ParsePatchVersionOverrides(*value);
}

}  // namespace

CommandLineParseResult CommandLineParser::Parse(const std::vector<std::string>& arguments) {
    CommandLineParseResult result;
    configuration::ProgramSwitches parsed;
    // The keys view names in the static option table, not the arguments.
    std::map<std::string_view, std::optional<std::string>> values;  // value options seen
    std::vector<std::string_view> flags;

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const CommandLineOption* option = OptionOf(argument);
        if (option == nullptr) {
            result.Errors.push_back("Unrecognized command or argument '" + argument + "'.");
            continue;
        }
        // OptionOf matched either the bare name or the name followed by "=", so a longer argument
        // must contain that "=".
        const bool inlineValue = argument.size() > option->Name.size();
        if (!option->TakesValue) {
            if (inlineValue) result.Errors.push_back("Option '" + std::string(option->Name) + "' takes no value.");
            else flags.push_back(option->Name);
            continue;
        }
        std::optional<std::string> value;
        if (inlineValue) {
            // The + 1 steps over the "=". "--login-ip=" therefore gives an empty string, which
            // counts as a value and not as a missing one.
            value = argument.substr(option->Name.size() + 1);
        } else if (i + 1 < arguments.size() && OptionOf(arguments[i + 1]) == nullptr) {
            // Advancing i consumes the value. In "--login-ip --debug" the next argument names an
            // option, so it is left for the next round and the value is reported missing.
            value = arguments[++i];
        } else {
            result.Errors.push_back("Required argument missing for option: '" + std::string(option->Name) + "'.");
            continue;
        }
        // Tested after the value was taken, so the value of a repeated option is not also reported
        // as an unrecognized argument.
        if (values.contains(option->Name)) {
            result.Errors.push_back("Option '" + std::string(option->Name) +
                                    "' expects a single argument but 2 were provided.");
            continue;
        }
        values[option->Name] = std::move(value);
    }

    if (result.Succeeded()) {
        for (const auto flag : flags) Apply(parsed, flag, std::nullopt);
        for (const auto& [name, value] : values) Apply(parsed, name, value);
        result.Switches = std::move(parsed);
    }
    // Set after the move above, which would otherwise overwrite it.
    result.Switches.CommandLineArgs = arguments;
    return result;
}

configuration::PatchVersionOverrideMap CommandLineParser::ParsePatchVersionOverrides(std::string_view value) {
    configuration::PatchVersionOverrideMap overrides;
    size_t start = 0;
    // For "a=1;b=2" (size 7) the parts start at 0 and 4, then start becomes 8 and the loop ends.
    // After a trailing ";" start equals the size, giving one last empty part.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view part = value.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const size_t equals = part.find('=');
        if (equals == std::string_view::npos) continue;
        const auto version = core::InvariantFormat::ParseInt32(Trim(part.substr(equals + 1)));
        if (!version) continue;
        const std::string name(Trim(part.substr(0, equals)));
        // A later part replaces the value; the first spelling of the name stays.
        if (auto it = overrides.find(name); it != overrides.end()) it->second = *version;
        else overrides.emplace(name, *version);
    }
    return overrides;
}

}  // namespace launcher::application
