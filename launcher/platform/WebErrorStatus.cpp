/*
 * Maps a status to its name by using its numeric value as a table index, so the order of the names
 * must follow the values of the enum.
 */
#include "launcher/platform/WebErrorStatus.h"

#include <array>

namespace launcher::platform {

std::string_view WebErrorStatusName(WebErrorStatus status) noexcept {
    // The size is fixed at 17: dropping a name would still compile, shifting the later ones and
    // leaving an empty last entry.
    static constexpr std::array<std::string_view, 17> kNames = {
        "Unknown",
        "CertificateCommonNameIsIncorrect",
        "CertificateExpired",
        "ClientCertificateContainsErrors",
        "CertificateRevoked",
        "CertificateIsInvalid",
        "ServerUnreachable",
        "Timeout",
        "ErrorHttpInvalidServerResponse",
        "ConnectionAborted",
        "ConnectionReset",
        "Disconnected",
        "CannotConnect",
        "HostNameNotResolved",
        "OperationCanceled",
        "RedirectFailed",
        "UnexpectedError",
    };
    const auto index = static_cast<int32_t>(status);
    // Values 0 to 16 have a name; -1 or 17, for example, falls back to "Unknown".
    if (index < 0 || index >= static_cast<int32_t>(kNames.size())) return kNames[0];
    return kNames[static_cast<size_t>(index)];
}

}  // namespace launcher::platform
