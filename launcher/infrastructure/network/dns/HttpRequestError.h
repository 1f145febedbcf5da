#pragma once
// A failed HTTP exchange: a transport failure (no status) or an answer whose status is outside
// 200-299. The message of a status failure reads as the rest of the launcher's texts expect
// ("Response status code does not indicate success: 503 (Service Unavailable).").
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::network::dns {

class HttpRequestError : public core::LauncherError {
public:
    explicit HttpRequestError(const std::string& message, std::optional<int32_t> statusCode = std::nullopt)
        : core::LauncherError(message), _statusCode(statusCode) {}

    // The status failure with the standard message.
    static HttpRequestError ForStatus(int32_t statusCode);
    // "Not Found" for 404; empty for codes without a standard phrase.
    static std::string ReasonPhrase(int32_t statusCode);

    const std::optional<int32_t>& StatusCode() const noexcept { return _statusCode; }

private:
    std::optional<int32_t> _statusCode;
};

}  // namespace launcher::infrastructure::network::dns
