/*
 * Looks up launcher options in the fixed table and lays out the help text from that same table.
 */
#include "launcher/application/CommandLineOptions.h"

#include <algorithm>

namespace launcher::application {

bool CommandLineOptions::IsHelpToken(std::string_view argument) noexcept {
    return std::find(HelpTokens.begin(), HelpTokens.end(), argument) != HelpTokens.end();
}

const CommandLineOption* CommandLineOptions::Find(std::string_view name) noexcept {
    // The pointer refers to the static table, so it stays valid for the whole run and must not be
    // freed.
    for (const auto& option : All)
        if (option.Name == name) return &option;
    return nullptr;
}

std::string CommandLineOptions::HelpText(std::string_view programName) {
    // Written out by hand beside HelpTokens, so a token added there must be added here too.
    constexpr std::string_view helpNames = "--help, -h, -?, /?, /h";
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (const auto& option : All)
        rows.emplace_back(std::string(option.Name) + (option.TakesValue ? " <value>" : ""), option.Description);
    rows.emplace_back(std::string(helpNames), "Show help and usage information");
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());

    std::string text = "Description:\n  " + std::string(RootDescription) + "\n\nUsage:\n  " + std::string(programName) +
                       " [options]\n\nOptions:\n";
    // The longest left column, "--patch-version <value>", has 23 characters, so "--debug" with 7
    // gets 23 - 7 + 2 = 18 spaces.
    for (const auto& [names, description] : rows)
        text += "  " + names + std::string(width - names.size() + 2, ' ') + std::string(description) + "\n";
    return text;
}

}  // namespace launcher::application
