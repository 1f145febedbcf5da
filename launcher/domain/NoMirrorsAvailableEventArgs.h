/*
 * Carries the text, the reason and an optional patch list version of a mirror failure; the
 * constructor fills them and the accessors only read.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "launcher/domain/NoMirrorsErrorType.h"

namespace launcher::domain {

// Nothing usable came from the mirrors.
class NoMirrorsAvailableEventArgs {
public:
    // The constructor does not tie version to errorType, so the caller keeps the two consistent.
    explicit NoMirrorsAvailableEventArgs(std::string message,
                                         NoMirrorsErrorType errorType = NoMirrorsErrorType::MirrorsUnavailable,
                                         std::optional<int32_t> version = std::nullopt)
        : _message(std::move(message)), _errorType(errorType), _version(version) {}

    // The reference points into this object and is valid only as long as it lives.
    const std::string& Message() const noexcept { return _message; }
    NoMirrorsErrorType ErrorType() const noexcept { return _errorType; }
    // The patch list's version with PatchlistNotFound; absent otherwise.
    const std::optional<int32_t>& Version() const noexcept { return _version; }

private:
    std::string _message;
    NoMirrorsErrorType _errorType;
    std::optional<int32_t> _version;
};

}  // namespace launcher::domain
