#pragma once
// "options.v4.xml", the service's run-time policy for the launcher: mirrors, login servers, the
// patch lists per language, the default archive compression, the game program and how it runs,
// the file masks of the checks and the game servers.
#include <memory>
#include <string_view>

#include "launcher/core/CancellationToken.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::infrastructure::parsers {

// Only the root's direct children are read, each by its exact local name; anything unknown is
// ignored, values that are not integers take their defaults, and element texts are used as
// written (nothing trimmed). Stateless apart from its logger: parses may run at once.
class OptionsFileParser {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Parsers.OptionsFileParser";

    explicit OptionsFileParser(logging::Logger logger);

    // The record of xmlContent (UTF-8, a byte-order mark allowed), or nullptr when the text is
    // not well-formed XML or has no root element (logged; nothing partial is returned). Runs on
    // the calling thread; the token is not consulted.
    std::shared_ptr<domain::OptionsFile> ParseAsync(std::string_view xmlContent,
                                                    const core::CancellationToken& cancellationToken = {}) const;

private:
    logging::Logger _logger;
};

}  // namespace launcher::infrastructure::parsers
