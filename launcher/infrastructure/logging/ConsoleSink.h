#pragma once
#include <memory>
#include <mutex>

#include "launcher/infrastructure/logging/ILogEventSink.h"
#include "launcher/infrastructure/logging/OutputTemplateFormatter.h"

namespace launcher::infrastructure::logging {

// Writes formatted events to a file descriptor (standard output). A reader that has gone away
// (closed pipe) loses the text but never kills the process.
class ConsoleSink : public ILogEventSink {
public:
    explicit ConsoleSink(std::shared_ptr<const OutputTemplateFormatter> formatter, int fd = 1);

    // True when fd is open for writing: a terminal, a pipe or a redirect to a file all show the
    // text; a start without any standard output has nothing to write to.
    static bool IsWritableOutput(int fd) noexcept;

    void Emit(const LogEvent& logEvent) override;
    void Dispose() override;

private:
    std::shared_ptr<const OutputTemplateFormatter> _formatter;
    int _fd;
    bool _disposed = false;
    std::mutex _lock;
};

}  // namespace launcher::infrastructure::logging
