#pragma once
#include <cstdint>
#include <string_view>

namespace launcher::platform {

// Why a top-level navigation failed, in the vocabulary the page-loading rules and their log
// lines use. The browser's own errors are mapped onto these names by the browser control.
enum class WebErrorStatus : int32_t {
    Unknown = 0,
    CertificateCommonNameIsIncorrect = 1,
    CertificateExpired = 2,
    ClientCertificateContainsErrors = 3,
    CertificateRevoked = 4,
    CertificateIsInvalid = 5,
    ServerUnreachable = 6,
    Timeout = 7,
    ErrorHttpInvalidServerResponse = 8,
    // A navigation replaced by another one before it finished.
    ConnectionAborted = 9,
    ConnectionReset = 10,
    Disconnected = 11,
    CannotConnect = 12,
    HostNameNotResolved = 13,
    OperationCanceled = 14,
    RedirectFailed = 15,
    UnexpectedError = 16,
};

// The member's name ("ConnectionAborted"); "Unknown" for a value outside the members.
std::string_view WebErrorStatusName(WebErrorStatus status) noexcept;

}  // namespace launcher::platform
