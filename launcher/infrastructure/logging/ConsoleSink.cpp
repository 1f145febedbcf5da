#include "launcher/infrastructure/logging/ConsoleSink.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher::infrastructure::logging {
namespace {

// Writes with SIGPIPE held back on this thread, so a closed pipe gives EPIPE instead of ending
// the process. Returns false once the reader is gone.
bool WriteWithoutSigpipe(int fd, const std::string& text) {
    bool readerGone = false;
    sigset_t pipeSet, previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) {
                readerGone = true;
                // Take the SIGPIPE this write raised before unblocking it.
                timespec zero{0, 0};
                sigtimedwait(&pipeSet, nullptr, &zero);
            }
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !readerGone;
}

}  // namespace

ConsoleSink::ConsoleSink(std::shared_ptr<const OutputTemplateFormatter> formatter, int fd)
    : _formatter(std::move(formatter)), _fd(fd) {}

bool ConsoleSink::IsWritableOutput(int fd) noexcept {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) return false;
    int mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

void ConsoleSink::Emit(const LogEvent& logEvent) {
    if (!_formatter) return;
    std::string text = _formatter->Format(logEvent);
    std::lock_guard guard(_lock);
    if (_disposed) return;
    if (!WriteWithoutSigpipe(_fd, text)) _disposed = true;
}

void ConsoleSink::Dispose() {
    std::lock_guard guard(_lock);
    _disposed = true;
}

}  // namespace launcher::infrastructure::logging
