#pragma once
// The outcome of a file download. A caller sees a success, a failure after every candidate
// (AllMirrorsExhausted, status 404 when one answered 404, else 0 — a present value), or a
// cancellation (no status).
#include <cstdint>
#include <optional>

namespace launcher::infrastructure::network {

struct DownloadResult {
    bool Success = false;
    std::optional<int32_t> HttpStatusCode;
    bool AllMirrorsExhausted = false;

    static DownloadResult Successful() { return DownloadResult{true, std::nullopt, false}; }
    static DownloadResult Failed(std::optional<int32_t> httpStatusCode = std::nullopt, bool allMirrorsExhausted = false) {
        return DownloadResult{false, httpStatusCode, allMirrorsExhausted};
    }

    bool operator==(const DownloadResult&) const = default;
};

}  // namespace launcher::infrastructure::network
