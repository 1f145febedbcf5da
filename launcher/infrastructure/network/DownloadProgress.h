#pragma once
#include <cstdint>

namespace launcher::infrastructure::network {

// One progress report of a file download, made on the transfer's own thread.
struct DownloadProgress {
    int64_t BytesDownloaded = 0;  // bytes of the file present, resumed bytes included
    int64_t TotalBytes = -1;      // the expected size; -1 when the server gave none
    int64_t BytesPerSecond = 0;
};

}  // namespace launcher::infrastructure::network
