/*
 * Downloads one address from one mirror, either into a file that can be resumed or into a string.
 * During Perform, libcurl calls the header and body callbacks as data comes in, next to a repeated
 * check of the time limits, and all of them share a context object on the caller's stack. A
 * callback that has to stop notes the reason there and returns a value that aborts the transfer.
 * Afterwards the calling method turns the reason, the status and the curl result into a return
 * value or an exception; the order of these checks matters, because a deliberate abort also leaves
 * a curl error.
 */
#include "launcher/infrastructure/network/MirrorTransfer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/LogExceptionInfo.h"
#include "launcher/infrastructure/network/DownloadStalledException.h"
#include "launcher/infrastructure/network/LocalFileError.h"
#include "launcher/infrastructure/network/TaskCanceled.h"
#include "launcher/infrastructure/network/dns/HttpRequestError.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"

namespace launcher::infrastructure::network {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dns::HttpRequestError;

namespace {

// An error answer's body is read and dropped (keeping the connection) up to this size.
constexpr size_t MaxDiscardedBody = 64 * 1024;
// A text larger than this is refused.
constexpr size_t MaxTextBytes = 64 * 1024 * 1024;

// Folds only ASCII letters and ignores the locale, which is enough for header names:
// "content-length" matches "Content-Length".
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Header lines arrive with their "\r\n", so the end is stripped of line breaks too; the blank line
// that closes a header block becomes empty here.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Accepts plain digits only; a sign, a "*" or an empty value gives none, so an unusable header
// counts as a missing one.
std::optional<int64_t> ParseInt64(std::string_view s) {
    s = Trim(s);
    // The largest 18-digit number, 999999999999999999, still fits int64_t, so the loop below
    // cannot overflow.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The headers of the final answer (an interim 1xx block is forgotten).
struct ResponseHead {
    // 0 until a status line has been read.
    long status = 0;
    bool complete = false;
    std::optional<int64_t> contentLength;
    std::optional<int64_t> rangeStart;     // "bytes a-b/T": a
    std::optional<int64_t> completeLength;  // T
    std::string contentType;

    void Reset() { *this = ResponseHead(); }

    // Returns true at the blank line that ends a final header block.
    bool Feed(std::string_view line) {
        if (line.substr(0, 5) == "HTTP/") {
            // A new status line starts a new answer, so nothing from an interim block can leak
            // into the final one.
            Reset();
            const size_t space = line.find(' ');
            // Takes the three characters after the first space: "HTTP/1.1 206 Partial Content"
            // gives 206, and anything that is not a number gives 0.
            if (space != std::string_view::npos) status = static_cast<long>(ParseInt64(line.substr(space + 1, 3)).value_or(0));
            return false;
        }
        if (Trim(line).empty()) {
            // The blank line of an interim answer does not complete the head; the final status
            // line is still to come.
            if (status >= 100 && status < 200) return false;
            complete = true;
            return true;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (IEquals(name, "Content-Length")) {
            contentLength = ParseInt64(value);
        } else if (IEquals(name, "Content-Range")) {
            std::string_view v = value;
            // For "bytes 100-199/500" the part before the slash gives rangeStart 100 and the part
            // after it gives completeLength 500.
            if (v.substr(0, 6) == "bytes ") v.remove_prefix(6);
            const size_t slash = v.find('/');
            if (slash != std::string_view::npos) {
                completeLength = ParseInt64(v.substr(slash + 1));
                const std::string_view range = v.substr(0, slash);
                const size_t dash = range.find('-');
                if (dash != std::string_view::npos) rangeStart = ParseInt64(range.substr(0, dash));
            }
        } else if (IEquals(name, "Content-Type")) {
            contentType = std::string(value);
        }
        return false;
    }
};

void Report(core::IProgress<DownloadProgress>* progress, int64_t downloaded, int64_t total, int64_t speed) {
    if (progress != nullptr) progress->Report(DownloadProgress{downloaded, total, speed});
}

std::string Text(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("null"); }

std::string ExceptionTypeName(const std::exception& ex) {
    const auto info = logging::LogExceptionInfo::Capture(ex);
    return info.empty() ? std::string() : info.front().TypeName;
}

}  // namespace

// The state of one file transfer, shared by the libcurl callbacks, Tick and DownloadFromUrlAsync.
// The callbacks hold a raw pointer to it, so it must stay at one address until the request is
// gone.
struct MirrorTransfer::FileContext {
    enum class Abort { None, Cancelled, CancelledInWait, Stalled, HeaderTimeout, LocalError, RangeMismatch, ErrorBodyStalled };

    const MirrorTransfer* owner = nullptr;
    std::string url;
    fs::path destination;
    core::IProgress<DownloadProgress>* progress = nullptr;
    core::CancellationToken token;
    PauseToken pauseToken;

    ResponseHead head;
    bool bodyStarted = false;  // a 2xx answer: the file is open
    size_t discarded = 0;
    Abort abort = Abort::None;
    // An exception must not unwind through libcurl's C code, so the callbacks keep it here and
    // DownloadFromUrlAsync rethrows it after Perform.
    std::exception_ptr localError;

    // Bytes already on disk that the answer continues from; set back to 0 when the server sends
    // the whole file instead.
    int64_t existing = 0;
    // Size of the whole file, including the bytes already on disk; -1 while unknown.
    int64_t total = -1;
    int64_t downloaded = 0;
    int64_t lastReported = 0;
    // Bytes received since throttleWatch started; the speed limit is applied to this running sum
    // and not to single chunks.
    int64_t window = 0;
    std::optional<int64_t> limit;
    Clock::time_point requestStart;
    Clock::time_point reportWatch;
    Clock::time_point throttleWatch;
    Clock::time_point stallDeadline;
    bool stallArmed = false;
    Clock::time_point discardDeadline;  // an error answer's body: given up when it stalls

    std::FILE* file = nullptr;
    // Handed to setvbuf, so it must outlive the open file; the destructor closes the file before
    // this member is destroyed.
    std::vector<char> fileBuffer;

    // Closes the file on each path that did not reach the explicit close. Closing writes out the
    // buffered bytes, which leaves a partial file that a later call can resume.
    ~FileContext() {
        if (file != nullptr) std::fclose(file);
    }

    // The first reason wins, so a later consequence of the same abort cannot hide its cause.
    void Fail(Abort reason) {
        if (abort == Abort::None) abort = reason;
    }

    // Steps after the headers of a 2xx answer: totals, folder, first report, file, limit.
    bool StartBody() {
        const logging::Logger& log = owner->_logger;
        log.Debug("HTTP response received: {StatusCode}, ContentLength: {Length}", head.status, Text(head.contentLength));
        const bool resuming = head.status == 206;
        if (resuming) {
            // Appending a range that starts elsewhere would corrupt the file, so the answer is
            // refused before the file is opened. A 206 without a readable start is taken as the
            // range asked for.
            if (head.rangeStart && *head.rangeStart != existing) {
                Fail(Abort::RangeMismatch);
                return false;
            }
            // The length of a 206 answer covers only the remaining part: with 1000 bytes on disk
            // and a Content-Length of 500, the total is 1500.
            total = head.completeLength ? *head.completeLength : existing + head.contentLength.value_or(0);
        } else {
            // Any other 2xx answer carries the file from its first byte, even if a range was asked
            // for. Counting restarts at 0, and the "wb" mode below drops the old bytes.
            total = head.contentLength.value_or(-1);
            existing = 0;
        }
        log.Debug("HTTP response received: {StatusCode}, Resuming: {Resuming}, ContentLength: {Length}", head.status,
                  resuming, Text(head.contentLength));
        downloaded = existing;
        lastReported = existing;
        reportWatch = Clock::now();
        try {
            const fs::path folder = destination.parent_path();
            std::error_code ec;
            if (!folder.empty() && !fs::exists(folder, ec)) {
                fs::create_directories(folder, ec);
                if (ec) throw LocalFileError("Could not create the folder " + folder.string() + ": " + ec.message(), ec.value());
            }
            log.Debug("Starting content stream read for {Url}", url);
            Report(progress, downloaded, total, 0);
            file = std::fopen(destination.c_str(), resuming ? "ab" : "wb");
            if (file == nullptr) {
                // Saved at once, because building the message may change errno.
                const int error = errno;
                throw LocalFileError("Could not open " + destination.string() + ": " + std::strerror(error), error);
            }
            fileBuffer.resize(BufferSize);
            // setvbuf is valid only between opening the stream and its first read or write.
            std::setvbuf(file, fileBuffer.data(), _IOFBF, fileBuffer.size());
        } catch (...) {
            localError = std::current_exception();
            Fail(Abort::LocalError);
            return false;
        }
        // Read once for each transfer, so a changed setting takes effect with the next one.
        limit = owner->ReadSpeedLimit(token);
        window = 0;
        throttleWatch = Clock::now();
        // The stall clock starts after the folder, file and settings work, so local delays are not
        // blamed on the mirror.
        stallDeadline = Clock::now() + owner->_httpClient->Settings().StallTimeout;
        stallArmed = true;
        // Set last: when a step above fails, DownloadFromUrlAsync still handles the outcome as a
        // failure before the body.
        bodyStarted = true;
        return true;
    }

    // Handles one piece of the body in a fixed order: wait out a pause, write, throttle, report.
    // Returning false makes OnBody abort the transfer, with the reason already recorded.
    bool OnChunk(const char* data, size_t n) {
        const auto stall = owner->_httpClient->Settings().StallTimeout;
        stallDeadline = Clock::now() + stall;
        try {
            if (pauseToken.IsPaused()) {
                // Pausing blocks inside the callback, so no more data is taken from libcurl
                // meanwhile. The stall check is off during the wait and gets a fresh deadline
                // after it, so a pause does not count as a stall.
                stallArmed = false;
                Report(progress, downloaded, total, 0);
                pauseToken.WaitWhilePausedAsync(token);
                stallDeadline = Clock::now() + stall;
                stallArmed = true;
            }
        } catch (const core::OperationCanceled&) {
            // The wait signals cancellation by throwing; it becomes an abort reason here, since
            // the exception may not pass through libcurl.
            Fail(Abort::CancelledInWait);
            return false;
        }
        if (std::fwrite(data, 1, n, file) != n) {
            const int error = errno;
            localError = std::make_exception_ptr(
                LocalFileError("Could not write " + destination.string() + ": " + std::strerror(error), error));
            Fail(Abort::LocalError);
            return false;
        }
        downloaded += static_cast<int64_t>(n);
        if (limit) {
            window += static_cast<int64_t>(n);
            // Seconds the bytes so far should have taken at the limit. At 1000000 bytes per
            // second, 3000000 bytes received in 2 seconds give expected 3 and actual 2, so the
            // delay is 1000 ms before the cap.
            const double expected = static_cast<double>(window) / static_cast<double>(*limit);
            const double actual = std::chrono::duration<double>(Clock::now() - throttleWatch).count();
            if (expected > actual) {
                int64_t delay = static_cast<int64_t>((expected - actual) * 1000.0);
                if (delay > 0) {
                    // A capped wait loses nothing: window keeps the full sum, so the rest of the
                    // delay shows up again at the next chunk.
                    if (delay > MaxThrottleWaitMs) delay = MaxThrottleWaitMs;
                    // The wait ends early with false on cancellation, so a slow limit does not
                    // hold up a cancel.
                    if (!token.WaitFor(std::chrono::milliseconds(delay))) {
                        Fail(Abort::CancelledInWait);
                        return false;
                    }
                }
            }
        }
        // Reports are spaced by bytes, not by chunks, to keep the listener from being called for
        // each small piece. The speed covers only the stretch since the last report: 1000000 bytes
        // in half a second give 2000000 per second.
        if (downloaded - lastReported >= ProgressStep) {
            const double seconds = std::chrono::duration<double>(Clock::now() - reportWatch).count();
            const int64_t speed = seconds > 0 ? static_cast<int64_t>(static_cast<double>(downloaded - lastReported) / seconds) : 0;
            Report(progress, downloaded, total, speed);
            lastReported = downloaded;
            reportWatch = Clock::now();
        }
        return true;
    }

    // Runs for each header line. libcurl takes any return value other than the size it passed as
    // an order to abort, so 0 stops the transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<FileContext*>(user);
        const size_t n = size * count;
        try {
            if (self->head.Feed(std::string_view(data, n))) {
                if (self->head.status >= 200 && self->head.status <= 299) {
                    // The file is opened here, at the end of the headers, so even a 2xx answer
                    // with an empty body creates it.
                    if (!self->StartBody()) return 0;
                } else {
                    self->discardDeadline = Clock::now() + self->owner->_httpClient->Settings().StallTimeout;
                }
            }
        } catch (...) {
            self->localError = std::current_exception();
            self->Fail(Abort::LocalError);
            return 0;
        }
        return n;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<FileContext*>(user);
        const size_t n = size * count;
        if (!self->bodyStarted) {
            // The body of an error answer (or an interim one) is dropped, never written.
            self->discarded += n;
            self->discardDeadline = Clock::now() + self->owner->_httpClient->Settings().StallTimeout;
            // Going over the limit aborts the transfer but records no reason, so the status still
            // decides: a 503 with a 100 KiB body is reported as a 503.
            return self->discarded > MaxDiscardedBody ? 0 : n;
        }
        try {
            return self->OnChunk(data, n) ? n : 0;
        } catch (...) {
            self->localError = std::current_exception();
            self->Fail(Abort::LocalError);
            return 0;
        }
    }

    // Perform calls this between network events, and false aborts the transfer. The limit that
    // applies depends on the phase: waiting for headers, dropping an error body, or receiving the
    // file.
    bool Tick() {
        if (token.IsCancellationRequested()) {
            Fail(Abort::Cancelled);
            return false;
        }
        const auto now = Clock::now();
        if (!head.complete) {
            // Counted from just before Perform, so connecting and the TLS handshake use up part of
            // this time.
            if (now - requestStart > owner->_httpClient->Settings().HeaderTimeout) {
                Fail(Abort::HeaderTimeout);
                return false;
            }
        } else if (!bodyStarted) {
            // The status decides; a body that stops coming only costs the connection.
            if (now > discardDeadline) {
                Fail(Abort::ErrorBodyStalled);
                return false;
            }
        } else if (stallArmed && now > stallDeadline) {
            Fail(Abort::Stalled);
            return false;
        }
        return true;
    }
};

MirrorTransfer::MirrorTransfer(std::shared_ptr<HttpClient> httpClient,
                               std::shared_ptr<persistence::OptionsRepository> settingsStore, logging::Logger logger)
    : _httpClient(std::move(httpClient)), _settingsStore(std::move(settingsStore)), _logger(std::move(logger)) {}

// Any other value, and a missing setting, means no limit.
std::optional<int64_t> MirrorTransfer::SpeedLimitOf(const std::optional<std::string>& setting) {
    if (setting == "Low") return LowSpeedLimit;
    if (setting == "Medium") return MediumSpeedLimit;
    return std::nullopt;
}

std::optional<int64_t> MirrorTransfer::ReadSpeedLimit(const core::CancellationToken& cancellationToken) const {
    // Without a settings store, or when reading it fails, the download runs at full speed; a
    // broken setting must not stop it.
    if (!_settingsStore) return std::nullopt;
    try {
        return SpeedLimitOf(_settingsStore->GetStringAsync(persistence::OptionsRepository::DownloadSpeedLimitKey,
                                                           cancellationToken));
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to read download speed limit setting, defaulting to Full");
        return std::nullopt;
    }
}

// Resumes from the bytes already at destinationPath and returns once the transfer has ended.
// Cancellation has two forms: before the body starts it throws TaskCanceled, and after that it
// returns Failed() without a status.
DownloadResult MirrorTransfer::DownloadFromUrlAsync(const std::string& url, const fs::path& destinationPath,
                                                    core::IProgress<DownloadProgress>* progress,
                                                    const core::CancellationToken& cancellationToken,
                                                    const PauseToken& pauseToken) {
    using Abort = FileContext::Abort;
    _logger.Debug("DownloadFromUrlAsync START: {Url}, CancellationRequested: {Cancelled}", url,
                  cancellationToken.IsCancellationRequested());
    // Declared before the request, so it is destroyed after it and the pointers given to libcurl
    // stay valid for the request's whole life.
    FileContext ctx;
    ctx.owner = this;
    ctx.url = url;
    ctx.destination = destinationPath;
    ctx.progress = progress;
    ctx.token = cancellationToken;
    ctx.pauseToken = pauseToken;
    {
        std::error_code ec;
        const auto size = fs::file_size(destinationPath, ec);
        // A missing or unreadable file counts as 0 bytes, which leads to a plain request without a
        // range.
        ctx.existing = ec ? 0 : static_cast<int64_t>(size);
    }
    std::string range;
    if (ctx.existing >= 1) {
        // With 1000 bytes on disk, numbered 0 to 999, the range is "1000-": from the first missing
        // byte to the end.
        range = std::to_string(ctx.existing) + "-";
        _logger.Debug("Attempting to resume download from byte {Offset}", ctx.existing);
    }
    auto request = _httpClient->CreateRequest(url, range);
    curl_easy_setopt(request->Handle(), CURLOPT_HEADERFUNCTION, &FileContext::OnHeader);
    curl_easy_setopt(request->Handle(), CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(request->Handle(), CURLOPT_WRITEFUNCTION, &FileContext::OnBody);
    curl_easy_setopt(request->Handle(), CURLOPT_WRITEDATA, &ctx);

    _logger.Debug("Sending HTTP request to {Url}", url);
    if (cancellationToken.IsCancellationRequested()) throw TaskCanceled();
    ctx.requestStart = Clock::now();
    const dns::CurlEasy::Result result =
        request->Perform(cancellationToken, [&ctx] { return ctx.Tick(); }, _httpClient->Settings().PollInterval);
    // Perform may notice the cancellation itself, before Tick does; the reason is then filled in
    // here. An earlier reason is kept.
    if (result.Aborted && cancellationToken.IsCancellationRequested()) ctx.Fail(Abort::Cancelled);

    const std::string relative = utils::FileSystemUtils::ToRelativePath(destinationPath.string());
    const int64_t totalForLog = ctx.total;

    if (!ctx.bodyStarted) {
        // Before the body every failure reaches the failover loop as it is.
        if (ctx.abort == Abort::LocalError) std::rethrow_exception(ctx.localError);
        if (ctx.abort == Abort::Cancelled || ctx.abort == Abort::CancelledInWait) throw TaskCanceled();
        if (ctx.abort == Abort::HeaderTimeout) {
            _logger.Warning("No response headers within {Seconds}s from {Url}",
                            std::chrono::duration_cast<std::chrono::seconds>(_httpClient->Settings().HeaderTimeout).count(), url);
            throw DownloadStalledException("Download stalled - no response headers received in time.", url, ctx.existing,
                                           -1);
        }
        if (ctx.abort == Abort::RangeMismatch)
            throw HttpRequestError("The server answered a range starting at byte " + Text(ctx.head.rangeStart) +
                                   " where byte " + std::to_string(ctx.existing) + " was asked for.");
        // No complete header block means that the exchange failed below HTTP, for example in the
        // name look-up, the connection or the TLS handshake.
        if (!ctx.head.complete) throw HttpRequestError(result.Error.empty() ? "The request failed." : result.Error);
        // Only a status outside 2xx gets this far, since a 2xx answer either started the body or
        // left one of the reasons handled above. The curl result is ignored, as the status says
        // more.
        const long status = ctx.head.status;
        if (status == 416) {
            if (ctx.head.completeLength && *ctx.head.completeLength == ctx.existing) {
                _logger.Information(
                    "Range not satisfiable (416) but local file matches server size ({Size} bytes). Assuming download complete.",
                    ctx.existing);
                return DownloadResult::Successful();
            }
            _logger.Warning(
                "Range not satisfiable (416) for {Url}, deleting and retrying via failover. Local: {Local}, Server: {Server}",
                url, ctx.existing, Text(ctx.head.completeLength));
            std::error_code ec;
            // The local file does not match the server's size, or that size is unknown. Removing
            // it makes the next attempt start from byte 0 instead of asking for the same bad range
            // again.
            fs::remove(destinationPath, ec);
            return DownloadResult::Failed(416);
        }
        if (status == 404) {
            _logger.Warning("File not found (404): {Url}", url);
            // Returned and not thrown, so the caller can tell a missing file from a failing
            // mirror.
            return DownloadResult::Failed(404);
        }
        throw HttpRequestError::ForStatus(static_cast<int32_t>(status));
    }

    // The body loop and what follows it.
    try {
        switch (ctx.abort) {
        case Abort::None:
            break;
        case Abort::Stalled:
            _logger.Warning(
                "Download stalled for 5s (no data received) - possible DPI throttling. Downloaded: {Downloaded}/{Total} bytes from {Url}",
                ctx.downloaded, ctx.total, url);
            throw DownloadStalledException("Download stalled - no data received for 5 seconds. Possible DPI throttling.",
                                           url, ctx.downloaded, ctx.total);
        case Abort::Cancelled:
            _logger.Information("Download task cancelled - Url: {Url}, Downloaded: {Downloaded}/{Total} bytes", url,
                                ctx.downloaded, ctx.total);
            return DownloadResult::Failed();
        case Abort::CancelledInWait:
            _logger.Information("Download cancelled - Url: {Url}, Downloaded: {Downloaded}/{Total} bytes", url,
                                ctx.downloaded, ctx.total);
            return DownloadResult::Failed();
        case Abort::LocalError:
            std::rethrow_exception(ctx.localError);
        // These reasons arise only before the body starts and were dealt with above.
        case Abort::HeaderTimeout:
        case Abort::RangeMismatch:
        case Abort::ErrorBodyStalled:
            break;
        }
        // A body cut short ends like a complete one when its size is known: the size check below
        // tells them apart. Without a size, the cut is a lost connection, never a whole file.
        if (result.Code != CURLE_OK && !(result.Code == CURLE_PARTIAL_FILE && ctx.total > 0))
            throw HttpRequestError(result.Error);
        // Taken out of the context so that its destructor does not close the file a second time.
        std::FILE* file = std::exchange(ctx.file, nullptr);
        // The last bytes may still be in the buffer, so a full disk can first show up in this
        // flush or in the close; success is reported only after both.
        const bool flushed = std::fflush(file) == 0;
        // Kept because fclose may overwrite errno.
        const int flushError = errno;
        const bool closed = std::fclose(file) == 0;
        if (!flushed || !closed)
            throw LocalFileError("Could not write " + destinationPath.string() + ": " + std::strerror(flushed ? errno : flushError),
                                 flushed ? errno : flushError);
        _logger.Information("Download completed: {DestinationPath}, downloaded: {Downloaded} bytes, expected: {Expected} bytes",
                            relative, ctx.downloaded, ctx.total);
        // Both numbers include the resumed bytes: 400 on disk plus 600 received against a total of
        // 1500 is incomplete. A total of 0 or -1 gives nothing to compare with, so the check is
        // skipped.
        if (ctx.total > 0 && ctx.downloaded != ctx.total) {
            _logger.Warning("Download incomplete: downloaded {Downloaded} bytes but expected {Expected} bytes - trying next mirror",
                            ctx.downloaded, ctx.total);
            throw core::IoError("Download incomplete: received " + std::to_string(ctx.downloaded) + " bytes, expected " +
                                std::to_string(ctx.total) + " bytes");
        }
        // The last stretch is usually shorter than ProgressStep, so this report is what brings the
        // listener to the final count.
        Report(progress, ctx.downloaded, ctx.total, 0);
        return DownloadResult::Successful();
    } catch (const DownloadStalledException&) {
        // Already logged where it was thrown.
        throw;
    } catch (const LocalFileError& ex) {
        // LocalFileError derives from IoError, so its handler has to stand before the IoError one
        // to be reached.
        if (ex.IsDiskFull())
            _logger.Error(ex, "Disk space error during download - Url: {Url}, Downloaded: {Downloaded}/{Total} bytes, HResult: 0x{HResult:X8}",
                          url, ctx.downloaded, totalForLog, static_cast<int32_t>(0x80070070));
        else
            _logger.Error(ex, "IOException during download - Url: {Url}, Downloaded: {Downloaded}/{Total} bytes, Destination: {Destination}, HResult: 0x{HResult:X8}",
                          url, ctx.downloaded, totalForLog, relative, ex.Errno());
        throw;
    } catch (const core::IoError& ex) {
        _logger.Error(ex, "IOException during download - Url: {Url}, Downloaded: {Downloaded}/{Total} bytes, Destination: {Destination}, HResult: 0x{HResult:X8}",
                      url, ctx.downloaded, totalForLog, relative, ex.Errno());
        throw;
    } catch (const HttpRequestError& ex) {
        // A connection lost during the body is what an I/O error of the stream is elsewhere.
        _logger.Error(ex, "IOException during download - Url: {Url}, Downloaded: {Downloaded}/{Total} bytes, Destination: {Destination}, HResult: 0x{HResult:X8}",
                      url, ctx.downloaded, totalForLog, relative, 0);
        throw;
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Unexpected exception during download - Type: {ExceptionType}, Url: {Url}, Downloaded: {Downloaded}/{Total} bytes, Destination: {Destination}",
                      ExceptionTypeName(ex), url, ctx.downloaded, totalForLog, relative);
        throw;
    }
}

// Fetches a small text under one time limit. A status error or a timeout is thrown, so the caller
// can react to that mirror; other failures are logged and give nullopt.
std::optional<std::string> MirrorTransfer::DownloadStringFromUrlAsync(const std::string& url,
                                                                      const core::CancellationToken& cancellationToken) {
    struct TextContext {
        ResponseHead head;
        std::string body;
        bool tooLarge = false;
        std::exception_ptr error;  // raised inside a callback; rethrown after the transfer
        static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
            auto* self = static_cast<TextContext*>(user);
            try {
                self->head.Feed(std::string_view(data, size * count));
                return size * count;
            } catch (...) {
                self->error = std::current_exception();
                return 0;
            }
        }
        static size_t OnBody(char* data, size_t size, size_t count, void* user) {
            auto* self = static_cast<TextContext*>(user);
            const size_t n = size * count;
            if (self->head.status < 200 || self->head.status > 299) return self->body.size() + n > MaxDiscardedBody ? 0 : n;
            // Checked before appending, so the text held in memory never exceeds the limit.
            if (self->body.size() + n > MaxTextBytes) {
                self->tooLarge = true;
                return 0;
            }
            try {
                self->body.append(data, n);
                return n;
            } catch (...) {
                self->error = std::current_exception();
                return 0;
            }
        }
    };
    const auto timeout = _httpClient->Settings().TextTimeout;
    try {
        if (cancellationToken.IsCancellationRequested()) throw core::OperationCanceled();
        TextContext ctx;
        auto request = _httpClient->CreateRequest(url);
        curl_easy_setopt(request->Handle(), CURLOPT_HEADERFUNCTION, &TextContext::OnHeader);
        curl_easy_setopt(request->Handle(), CURLOPT_HEADERDATA, &ctx);
        curl_easy_setopt(request->Handle(), CURLOPT_WRITEFUNCTION, &TextContext::OnBody);
        curl_easy_setopt(request->Handle(), CURLOPT_WRITEDATA, &ctx);
        // One deadline for the whole exchange, connecting included. Arriving data does not extend
        // it, unlike the stall limit of a file download.
        const auto deadline = Clock::now() + timeout;
        bool timedOut = false;
        // Waits for the complete head, so an interim 1xx status is not mistaken for an error.
        const auto errorStatus = [&] { return ctx.head.complete && (ctx.head.status < 200 || ctx.head.status > 299); };
        const dns::CurlEasy::Result result = request->Perform(
            cancellationToken,
            [&] {
                // An error status is known at its headers; its body is not waited for.
                if (errorStatus()) return false;
                if (Clock::now() < deadline) return true;
                timedOut = true;
                return false;
            },
            _httpClient->Settings().PollInterval);
        if (cancellationToken.IsCancellationRequested()) throw core::OperationCanceled();
        if (ctx.error) std::rethrow_exception(ctx.error);
        // Comes before the checks of the timeout and the curl result, because the callback above
        // aborts on purpose once an error status is known.
        if (errorStatus()) {
            if (ctx.head.status == 404) {
                _logger.Warning("Resource not found (404): {Url}", url);
                throw HttpRequestError("Resource not found: " + url, 404);
            }
            throw HttpRequestError::ForStatus(static_cast<int32_t>(ctx.head.status));
        }
        if (timedOut) {
            _logger.Warning("String download stalled for 5s from {Url}", url);
            throw DownloadStalledException("String download stalled - no response within 5 seconds. Possible DPI throttling.",
                                           url, 0, 0);
        }
        // Must precede the curl result check, which would report the same abort as a plain write
        // error.
        if (ctx.tooLarge) throw core::IoError("The text is larger than " + std::to_string(MaxTextBytes) + " bytes.");
        if (result.Code != CURLE_OK) throw HttpRequestError(result.Error);
        // Drops a UTF-8 byte order mark, so the caller's text starts with its first real
        // character.
        if (ctx.body.size() >= 3 && ctx.body.compare(0, 3, "\xEF\xBB\xBF") == 0) ctx.body.erase(0, 3);
        // body is a member of ctx, not a local variable, so without the move it would be copied.
        return std::move(ctx.body);
    } catch (const DownloadStalledException&) {
        throw;
    } catch (const HttpRequestError& ex) {
        // An error with a status is an answer from the mirror and goes to the caller; one without,
        // such as a lost connection, becomes nullopt.
        if (ex.StatusCode()) throw;
        _logger.Error(ex, "Failed to download string from {Url}", url);
        return std::nullopt;
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to download string from {Url}", url);
        return std::nullopt;
    }
}

}  // namespace launcher::infrastructure::network
