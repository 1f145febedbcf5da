#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// One progress report as the page receives it. The order differs from UpdateProgress. Host-to-page
// message (see WebMessageBase.h): own members, then Type, written last.
struct UpdateProgressMessage {
    static constexpr WebMessageType Kind = WebMessageType::UpdateProgress;

    std::string MessageType{};                    // "messageType": the MessageType member's name
    std::optional<std::string> Status{};          // "status"
    int32_t CurrentFile = 0;                      // "currentFile"
    int32_t TotalFiles = 0;                       // "totalFiles"
    std::optional<std::string> CurrentFileName{};  // "currentFileName"
    int64_t CurrentFileBytes = 0;                 // "currentFileBytes"
    int64_t CurrentFileTotalBytes = 0;            // "currentFileTotalBytes"
    bool IsPaused = false;                        // "isPaused"
    int64_t BytesDownloaded = 0;                  // "bytesDownloaded"
    int64_t TotalBytes = 0;                       // "totalBytes"
    int64_t DownloadSpeed = 0;                    // "downloadSpeed"
    int32_t UnpackQueueSize = 0;                  // "unpackQueueSize"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
