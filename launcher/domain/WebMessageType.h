#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher::domain {

// Kinds of host-to-page messages. Each is written as a fixed text that is not derived from
// the member name (see FirstRunConfirmation and InvalidLauncherLocation).
enum class WebMessageType : int32_t {
    ExtraFilesFound = 0,
    InsufficientDiskSpace = 1,
    DiskSpaceError = 2,
    UpdateCheckResult = 3,
    UpdateError = 4,
    UpdateCompleted = 5,
    UpdateCancelled = 6,
    UpdateStatus = 7,
    FullCheckCompleted = 8,
    UpdateProgress = 9,
    LocalAccounts = 10,
    LocalAccountDataForEdit = 11,
    LocalAccountOperationResult = 12,
    FirstRunConfirmation = 13,
    InvalidLauncherLocation = 14,
    GameSettings = 15,
    NoMirrorsAvailable = 16,
    FileErrorsDetected = 17,
    ImportAccounts = 18,  // never sent
    ExportAccounts = 19,  // never sent
    DownloadSpeedLimit = 20,
    ServerList = 21,
};

inline constexpr int32_t kWebMessageTypeCount = 22;

// The kind's fixed JSON text ("update-progress"); empty for a value outside the members.
std::string_view WebMessageTypeText(WebMessageType value) noexcept;
// Accepts the kinds' texts (exactly) and plain decimal integers of a member.
std::optional<WebMessageType> ParseWebMessageType(std::string_view text) noexcept;

}  // namespace launcher::domain
