#pragma once
#include <filesystem>
#include <memory>
#include <mutex>

#include "launcher/infrastructure/logging/HashUtils.h"
#include "launcher/infrastructure/logging/ILogEventSink.h"
#include "launcher/infrastructure/logging/OutputTemplateFormatter.h"

namespace launcher::infrastructure::logging {

// The log file: one scrambled record per event, each followed by a plain CR LF and written
// with one write(2), so the file is complete up to the last event even if the process dies.
class EncryptedFileSink : public ILogEventSink {
public:
    // Creates the file's folder when it is named and missing and opens the file for appending
    // (created when missing). Raises IoError when either fails.
    EncryptedFileSink(const std::filesystem::path& path,
                      std::shared_ptr<const OutputTemplateFormatter> formatter,
                      const HashUtils::Table& table = HashUtils::ScrambleTable());
    ~EncryptedFileSink() override;
    EncryptedFileSink(const EncryptedFileSink&) = delete;
    EncryptedFileSink& operator=(const EncryptedFileSink&) = delete;

    void Emit(const LogEvent& logEvent) override;
    void Dispose() override;

private:
    std::shared_ptr<const OutputTemplateFormatter> _textFormatter;
    int _stream = -1;
    std::mutex _syncLock;
    HashUtils::Table _table;
};

}  // namespace launcher::infrastructure::logging
