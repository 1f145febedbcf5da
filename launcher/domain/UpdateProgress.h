#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "launcher/domain/MessageType.h"

namespace launcher::domain {

// One progress report of the update engine. The engine never changes a report after it
// has handed it to the sink, so a receiver may read it on another thread.
struct UpdateProgress {
    using FormatParameter = std::variant<std::string, int64_t>;

    // Localisation key of the status text; empty when the report only carries numbers.
    // (Absent only in hand-built reports; the page then gets no "status".)
    std::optional<std::string> Status = std::string();
    domain::MessageType MessageType = domain::MessageType::General;
    int32_t CurrentFile = 0;
    int32_t TotalFiles = 0;
    int64_t BytesDownloaded = 0;
    int64_t TotalBytes = 0;
    int64_t DownloadSpeed = 0;  // bytes per second
    std::optional<std::string> CurrentFileName = std::string();
    int64_t CurrentFileBytes = 0;
    int64_t CurrentFileTotalBytes = 0;
    bool IsPaused = false;
    int32_t UnpackQueueSize = 0;
    // Values for the status text; kept in the record only, never sent to the page.
    std::optional<std::vector<FormatParameter>> FormatParameters;

    UpdateProgress() = default;
    UpdateProgress(std::string status, domain::MessageType messageType, int32_t currentFile, int32_t totalFiles)
        : Status(std::move(status)), MessageType(messageType), CurrentFile(currentFile), TotalFiles(totalFiles) {}
};

}  // namespace launcher::domain
