#pragma once
// The launcher's command line: eleven options on one root command, no aliases. Flags take no
// value; "--login-ip" and "--patch-version" take one (the next argument, or after "=").
#include <array>
#include <vector>
#include <string>
#include <string_view>

namespace launcher::application {

struct CommandLineOption {
    std::string_view Name;
    bool TakesValue = false;
    std::string_view Description;
};

class CommandLineOptions {
public:
    CommandLineOptions() = delete;

    static constexpr std::string_view RootDescription = "Launcher UI";

    // In the order they are registered and listed in the help.
    static constexpr std::array<CommandLineOption, 11> All{{
        {"--offline-mode", false, "Force offline mode"},
        {"--debug", false, "Enable debug/trace level logging"},
        {"--dev-tools", false, "Enable WebView2 DevTools (F12) in Release mode"},
        {"--publish", false, "Create launcher update package (launcher.xml and compressed executable)"},
        {"--from-update", false, "Launcher started after update (internal use only)"},
        {"--skip-update", false, "Skip game update check on startup"},
        {"--skip-self-update", false, "Skip self-update check on startup"},
        {"--no-download-cache", false, "Add timestamp to download URLs to bypass CDN cache"},
        {"--login-ip", true, "Login server IP and port to pass to game client"},
        {"--patch-version", true, "Override patchlist versions (format: name=version;name2=version2)"},
        {"--speed-test", false, "Run sequential mirror speed test and exit"},
    }};

    // Compared with each whole argument exactly (case matters: "-H" is no help token).
    static constexpr std::array<std::string_view, 5> HelpTokens{"--help", "-h", "-?", "/?", "/h"};

    static bool IsHelpToken(std::string_view argument) noexcept;
    // The option of that exact name, or null.
    static const CommandLineOption* Find(std::string_view name) noexcept;

    // Usage, the root description and every option with its description, in table order.
    static std::string HelpText(std::string_view programName);
};

}  // namespace launcher::application
