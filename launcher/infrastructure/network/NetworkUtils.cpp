/*
 * Times a download of the same test file from each mirror in turn and converts bytes and
 * milliseconds into megabits per second. One client serves the whole run, while each mirror has
 * its own request, byte counter and clock. A failed transfer is written into that mirror's result
 * and the loop moves on, whereas a cancellation leaves as an exception and drops the results
 * gathered so far.
 */
#include "launcher/infrastructure/network/NetworkUtils.h"

#include <chrono>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/dns/HttpRequestError.h"

namespace launcher::infrastructure::network {
using Clock = std::chrono::steady_clock;

// Decimal megabits: 12,500,000 bytes in 2000 ms are 100 megabits over 2 seconds, so 50. An elapsed
// time of 0 ms gives 0 instead of a division by zero.
double MirrorSpeedResult::SpeedOf(int64_t bytes, int64_t elapsedMs) {
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    return seconds > 0 ? static_cast<double>(bytes) * 8.0 / 1'000'000.0 / seconds : 0.0;
}

namespace {

// The body is counted and dropped, so disk speed does not enter the measurement. Returning the
// full chunk size tells libcurl to go on; a smaller number would end the transfer with a write
// error.
struct Count {
    int64_t bytes = 0;
    static size_t OnBody(char*, size_t size, size_t count, void* user) {
        auto* self = static_cast<Count*>(user);
        self->bytes += static_cast<int64_t>(size * count);
        return size * count;
    }
};

std::string TrimEnd(std::string text, char c) {
    while (!text.empty() && text.back() == c) text.pop_back();
    return text;
}

}  // namespace

std::vector<MirrorSpeedResult> NetworkUtils::BenchmarkMirrorsAsync(
    const std::vector<std::string>& mirrors, const std::string& testFileName, int timeoutSeconds,
    const MirrorStart& onMirrorStart, const MirrorComplete& onMirrorComplete, const logging::Logger& logger,
    const core::CancellationToken& cancellationToken, const HttpClientSettings& settings) {
    HttpClientSettings handler = settings;
    handler.MaxConnectionLifetime = std::chrono::seconds(10);
    handler.IdleConnectionTimeout = std::chrono::seconds(10);
    const HttpClient client(handler);
    // Leading slashes go because the join below adds one: "//a/b.bin" becomes "a/b.bin". An empty
    // name, or one of slashes alone, leaves the address ending in "/".
    const size_t start = testFileName.find_first_not_of('/');
    const std::string file = start == std::string::npos ? std::string() : testFileName.substr(start);
    const int totalCount = static_cast<int>(mirrors.size());

    std::vector<MirrorSpeedResult> results;
    for (int i = 0; i < totalCount; ++i) {
        // Checked before the start callback, so a cancelled run does not announce another mirror.
        cancellationToken.ThrowIfCancellationRequested();
        const std::string& mirror = mirrors[static_cast<size_t>(i)];
        const std::string address = TrimEnd(mirror, '/') + "/" + file;
        if (onMirrorStart) onMirrorStart(i + 1, totalCount, mirror);
        logger.Debug("Testing mirror {Index}/{Total}: {Mirror}", i + 1, totalCount, mirror);

        const auto watch = Clock::now();
        auto elapsedMs = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - watch).count();
        };
        MirrorSpeedResult result;
        result.Mirror = mirror;
        // Declared outside the try block so that the handler below can still report the bytes that
        // arrived before a failure.
        Count count;
        try {
            auto request = client.CreateRequest(address);
            curl_easy_setopt(request->Handle(), CURLOPT_WRITEFUNCTION, &Count::OnBody);
            curl_easy_setopt(request->Handle(), CURLOPT_WRITEDATA, &count);
            // An error answer's body is no measure: stop at the status.
            curl_easy_setopt(request->Handle(), CURLOPT_FAILONERROR, 1L);
            // Counted from the same instant as the elapsed time, so the limit covers connecting as
            // well as the body.
            const auto deadline = watch + std::chrono::seconds(timeoutSeconds);
            bool timedOut = false;
            const dns::CurlEasy::Result outcome = request->Perform(
                cancellationToken,
                [&] {
                    if (Clock::now() < deadline) return true;
                    timedOut = true;
                    return false;
                },
                handler.PollInterval);
            // Perform reports a fired token as an aborted result, not as an exception; this line
            // turns it into one before the outcome is sorted.
            cancellationToken.ThrowIfCancellationRequested();
            const long status = request->ResponseCode();
            result.ElapsedMs = elapsedMs();
            // Tested first, because a transfer stopped by the deadline also carries an error code
            // and perhaps a good status. The partial speed is kept: 15,000,000 bytes in 30,000 ms
            // give 4 Mbps.
            if (timedOut) {
                result.Bytes = count.bytes;
                result.SpeedMbps = MirrorSpeedResult::SpeedOf(count.bytes, result.ElapsedMs);
                result.Error = "timeout";
                logger.Debug("Mirror {Mirror} timed out: {Speed:F2} Mbps ({Bytes} bytes in {Ms}ms)", mirror,
                             result.SpeedMbps, result.Bytes, result.ElapsedMs);
            } else if (status == 404) {
                result.Error = "404";
                logger.Debug("Test file not found (404) at {Mirror}", mirror);
            } else if (status >= 300 || (outcome.Code == CURLE_HTTP_RETURNED_ERROR && status != 0)) {
                // libcurl's fail-on-error starts at 400, so without the test for 300 a redirect
                // answer could end with CURLE_OK and be measured as a success.
                throw dns::HttpRequestError::ForStatus(static_cast<int32_t>(status));
            } else if (outcome.Code != CURLE_OK) {
                throw dns::HttpRequestError(outcome.Error);
            } else {
                result.Bytes = count.bytes;
                result.SpeedMbps = MirrorSpeedResult::SpeedOf(count.bytes, result.ElapsedMs);
                result.Success = true;
                logger.Debug("Mirror {Mirror}: {Speed:F2} Mbps ({Bytes} bytes in {Ms}ms)", mirror, result.SpeedMbps,
                             result.Bytes, result.ElapsedMs);
            }
        } catch (const core::OperationCanceled&) {
            // This handler stands before the general one so that a cancellation ends the run
            // instead of becoming one mirror's error text.
            throw;
        } catch (const std::exception& ex) {
            // Taken again, since the exception may have come before the first reading.
            result.ElapsedMs = elapsedMs();
            result.SpeedMbps = 0;
            result.Bytes = count.bytes;
            result.Success = false;
            result.Error = ex.what();
            logger.Debug(ex, "Mirror test failed for {Mirror}", mirror);
        }
        results.push_back(result);
        if (onMirrorComplete) onMirrorComplete(result);
    }
    return results;
}

}  // namespace launcher::infrastructure::network
