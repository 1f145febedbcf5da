/*
 * Turns the version text compiled in as LAUNCHER_EXECUTABLE_VERSION into a version number, and
 * into display text with a fixed fallback when that text does not parse.
 */
#include "launcher/application/configuration/ExecutableVersion.h"

#ifndef LAUNCHER_EXECUTABLE_VERSION
#define LAUNCHER_EXECUTABLE_VERSION ""
#endif

namespace launcher::application::configuration {

std::optional<core::VersionNumber> ExecutableVersion::Current() {
    auto version = core::VersionNumber::TryParse(LAUNCHER_EXECUTABLE_VERSION);
    if (!version) return std::nullopt;
    // Parsed again from the four-part text, so the result has four components even when the macro
    // gives fewer.
    return core::VersionNumber::Parse(version->ToFourPartString());
}

std::string ExecutableVersion::Text() {
    const auto version = Current();
    return version ? version->ToString() : "1.0.0.0";
}

}  // namespace launcher::application::configuration
