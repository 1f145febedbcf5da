/*
 * Packs and unpacks LZMA files by checking the paths, preparing the target folder and running the
 * native codec in one blocking call. Both directions wrap the caller's progress sink in a callback
 * and turn a nonzero codec result into an exception carrying the code and the native error text.
 * Cancellation is honoured only up to the start of the codec.
 */
#include "launcher/infrastructure/compression/LzmaProvider.h"

#include <algorithm>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/PathChecks.h"

namespace launcher::infrastructure::compression {

namespace {

// The codec's own total is dropped; the sink counts bytes done. A failing sink must neither
// reach the codec nor stop the work.
LzmaProgressCallback MakeCallback(core::IProgress<std::int64_t>* progress) {
    // An empty callback makes the native layer pass no progress function at all.
    if (progress == nullptr) return {};
    // Captures the bare pointer, so the sink must live until the codec call returns, and Report
    // may run on a thread the codec started.
    return [progress](std::size_t bytesProcessed, std::size_t) {
        try {
            progress->Report(static_cast<std::int64_t>(bytesProcessed));
        } catch (...) {
            // The report is lost; the codec goes on, and the next report may reach the sink.
        }
    };
}

}  // namespace

LzmaProvider::LzmaProvider() : _supportedTypes{CompressionType::Lzma} {}

bool LzmaProvider::Supports(CompressionType type) const {
    return std::find(_supportedTypes.begin(), _supportedTypes.end(), type) != _supportedTypes.end();
}

void LzmaProvider::DecompressAsync(const std::string& archivePath, const std::string& destinationPath,
                                   core::IProgress<std::int64_t>* progress,
                                   const core::CancellationToken& cancellationToken) {
    if (PathChecks::IsNullOrWhiteSpace(archivePath))
        throw core::ArgumentError("archivePath", "Archive path cannot be null or whitespace.");
    if (PathChecks::IsNullOrWhiteSpace(destinationPath))
        throw core::ArgumentError("destinationPath", "Destination path cannot be null or whitespace.");
    // Comes before the archive is looked for, so a missing archive still leaves the destination
    // folder created.
    PathChecks::CreateParentFolder(destinationPath);
    DecompressFileToFileAsync(archivePath, destinationPath, progress, cancellationToken);
}

void LzmaProvider::DecompressFileToFileAsync(const std::string& archivePath,
                                             const std::string& destinationPath,
                                             core::IProgress<std::int64_t>* progress,
                                             const core::CancellationToken& cancellationToken) {
    if (!PathChecks::FileExists(archivePath))
        throw core::FileNotFoundError("Archive file not found: " + archivePath, archivePath);
    // Must stay a named local: the native layer keeps only its address as the progress context, so
    // it has to outlive the codec call.
    const LzmaProgressCallback callback = MakeCallback(progress);
    // The last point where cancelling has an effect, as the codec is not given the token. A token
    // cancelled earlier raises here, before the destination file is touched.
    cancellationToken.ThrowIfCancellationRequested();

    const std::int32_t result = LzmaNative::lzma_decompress_file(archivePath, destinationPath, callback);
    if (result != 0) {
        // The error text has to be fetched on the thread that made the failed call, and before
        // another codec call on it could replace the text.
        throw core::InvalidOperationError("LZMA decompression failed: " + std::to_string(result) + ", " +
                                          LzmaNative::lzma_get_last_error());
    }
}

void LzmaProvider::ApplyPatchAsync(const std::string&, const std::string&, const std::string&,
                                   core::IProgress<std::int64_t>*, const core::CancellationToken&) {
    throw core::NotSupportedError("LZMA provider does not support patching");
}

void LzmaProvider::CompressAsync(const std::string& sourcePath, const std::string& archivePath,
                                 std::int32_t compressionLevel, core::IProgress<std::int64_t>* progress,
                                 const core::CancellationToken& cancellationToken) {
    if (PathChecks::IsNullOrWhiteSpace(sourcePath))
        throw core::ArgumentError("sourcePath", "Source path cannot be null or whitespace.");
    if (PathChecks::IsNullOrWhiteSpace(archivePath))
        throw core::ArgumentError("archivePath", "Archive path cannot be null or whitespace.");
    // Checked before the folder is made, so unlike decompression a missing source leaves nothing
    // behind on disk.
    if (!PathChecks::FileExists(sourcePath))
        throw core::FileNotFoundError("Source file not found: " + sourcePath, sourcePath);
    PathChecks::CreateParentFolder(archivePath);
    // The codec is told the input size up front, so the source must not change between this
    // reading and the end of the call.
    const auto sourceSize = static_cast<std::size_t>(PathChecks::FileLength(sourcePath));
    const LzmaProgressCallback callback = MakeCallback(progress);
    // Cancelling here leaves the archive's folder in place but starts no archive.
    cancellationToken.ThrowIfCancellationRequested();

    const std::int32_t result =
        LzmaNative::lzma_compress_file(sourcePath, archivePath, sourceSize, compressionLevel, callback);
    // As in decompression, the text is read at once on the same thread, so it belongs to this
    // failure.
    if (result != 0) {
        throw core::InvalidOperationError("LZMA compression failed: " + std::to_string(result) + ", " +
                                          LzmaNative::lzma_get_last_error());
    }
}

}  // namespace launcher::infrastructure::compression
