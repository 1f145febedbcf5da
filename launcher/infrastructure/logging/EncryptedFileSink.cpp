/*
 * Turns each log event into one scrambled record and appends it to a file. Formatting, UTF-8
 * repair, scrambling and the closing CR LF are done on a buffer local to the call, before the lock
 * is taken, so threads wait for each other only around the write. The lock guards the descriptor,
 * which the constructor opens and Dispose closes; -1 marks it closed, and Emit then drops the
 * event.
 */
#include "launcher/infrastructure/logging/EncryptedFileSink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::logging {

EncryptedFileSink::EncryptedFileSink(const std::filesystem::path& path,
                                     std::shared_ptr<const OutputTemplateFormatter> formatter,
                                     const HashUtils::Table& table)
    : _textFormatter(std::move(formatter)), _table(table) {
    if (!_textFormatter) throw core::ArgumentNullError("formatter", "A formatter is required.");
    std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        // An error from this check only leads to the create call, which sets ec afresh, so just a
        // failed creation is raised.
        if (!std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                throw core::IoError("Could not create the log folder " + folder.string() + ": " + ec.message(),
                                    ec.value());
        }
    }
    _stream = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (_stream < 0) {
        // Copied at once, because building the message can itself change errno.
        int error = errno;
        throw core::IoError("Could not open the log file " + path.string() + ": " + std::strerror(error), error);
    }
}

EncryptedFileSink::~EncryptedFileSink() { Dispose(); }

void EncryptedFileSink::Emit(const LogEvent& logEvent) {
    std::string record;
    _textFormatter->Format(logEvent, record);
    while (!record.empty() && (record.back() == '\r' || record.back() == '\n')) record.pop_back();
    // Has to come before the XOR, since scrambled bytes are no longer UTF-8 text that could be
    // checked.
    if (!core::Utf8::IsValid(record)) record = core::Utf8::Sanitize(record);
    HashUtils::XorInPlace(record, _table);
    // Added after scrambling, so the line break stays plain for DlogDecoder to find.
    record += "\r\n";

    std::lock_guard guard(_syncLock);
    if (_stream < 0) return;
    // One write per record: with O_APPEND the record lands whole at the end of the file.
    const char* data = record.data();
    size_t left = record.size();
    while (left > 0) {
        ssize_t written = ::write(_stream, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the event is lost; logging never fails the caller
        }
        // A short write leaves a rest, which the next turn writes from here.
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void EncryptedFileSink::Dispose() {
    std::lock_guard guard(_syncLock);
    if (_stream >= 0) {
        ::close(_stream);
        // Makes a second Dispose, such as the destructor's, do nothing.
        _stream = -1;
    }
}

}  // namespace launcher::infrastructure::logging
