/*
 * Converts engine records, stored accounts and the options file into the structs sent to the page.
 * Enum values become their member names and, in the space question, byte counts become size texts;
 * the rest is copied. The functions keep no state, so they can be called in any order. No
 * initializer sets Type: each message keeps its default, Kind, which tells the page what it has
 * received.
 */
#include "launcher/domain/HostMessageFactory.h"

#include "launcher/domain/ByteSizeFormatter.h"
#include "launcher/domain/FileErrorType.h"
#include "launcher/domain/MessageType.h"
#include "launcher/domain/NoMirrorsErrorType.h"

namespace launcher::domain {

UpdateProgressMessage HostMessageFactory::FromProgress(const UpdateProgress& report) {
    return UpdateProgressMessage{
        .MessageType = MessageTypeName(report.MessageType),
        .Status = report.Status,
        .CurrentFile = report.CurrentFile,
        .TotalFiles = report.TotalFiles,
        .CurrentFileName = report.CurrentFileName,
        .CurrentFileBytes = report.CurrentFileBytes,
        .CurrentFileTotalBytes = report.CurrentFileTotalBytes,
        .IsPaused = report.IsPaused,
        .BytesDownloaded = report.BytesDownloaded,
        .TotalBytes = report.TotalBytes,
        .DownloadSpeed = report.DownloadSpeed,
        .UnpackQueueSize = report.UnpackQueueSize,
    };
}

// Goes through FromProgress, so the page gets the same message shape as from a real run, here with
// both file counts at 0.
UpdateProgressMessage HostMessageFactory::SkippedUpdateProgress() {
    return FromProgress(UpdateProgress("Progress_UpdateCompleted", MessageType::General, 0, 0));
}

ExtraFilesFoundMessage HostMessageFactory::FromEvent(const ExtraFilesFoundEventArgs& args) {
    return ExtraFilesFoundMessage{.Files = args.Files()};
}

// With 5368709120 bytes required and 3758096384 available, the texts are "5.00 GB" and "1.50 GB".
// MissingBytes is not clamped, so a surplus would show as a negative size.
InsufficientSpaceMessage HostMessageFactory::FromEvent(const InsufficientSpaceEventArgs& args, char decimalSeparator) {
    return InsufficientSpaceMessage{
        .RequiredSize = ByteSizeFormatter::FormatBytes(args.RequiredBytes(), decimalSeparator),
        .MissingSize = ByteSizeFormatter::FormatBytes(args.MissingBytes(), decimalSeparator),
        .DrivePath = args.DrivePath(),
    };
}

DiskSpaceErrorMessage HostMessageFactory::FromEvent(const DiskSpaceErrorEventArgs& args) {
    return DiskSpaceErrorMessage{
        .Message = args.ErrorMessage(),
        .FileName = args.FileName(),
        .DrivePath = args.DrivePath(),
    };
}

NoMirrorsAvailableMessage HostMessageFactory::FromEvent(const NoMirrorsAvailableEventArgs& args) {
    return NoMirrorsAvailableMessage{
        .Message = args.Message(),
        .ErrorType = NoMirrorsErrorTypeName(args.ErrorType()),
        .Version = args.Version(),
    };
}

FileErrorsDetectedMessage HostMessageFactory::FromEvent(const FileErrorsDetectedEventArgs& args) {
    FileErrorsDetectedMessage message{.Message = args.Message()};
    message.FileErrors.reserve(args.FileErrors().size());
    for (const FileError& error : args.FileErrors()) {
        // Keeps the order of the recorded errors. An absent HTTP status stays absent rather than
        // turning into 0.
        message.FileErrors.push_back(FileErrorInfo{
            .FileName = error.FileName(),
            .ErrorType = FileErrorTypeName(error.ErrorType()),
            .HttpStatusCode = error.HttpStatusCode(),
        });
    }
    return message;
}

LocalAccountData HostMessageFactory::ToListEntry(const Account& account,
                                                 const std::function<bool(int64_t processId)>& isProcessRunning) {
    // One read keeps the reported id and the running flag about the same process, even if the
    // account's id changes meanwhile.
    const int64_t processId = account.ProcessId();
    bool running = false;
    // An empty isProcessRunning is allowed and leaves the account as not running; calling it would
    // throw.
    if (processId > 0 && isProcessRunning) {
        // An exception from the check stops here, so one account cannot break the building of a
        // whole list. The entry still carries the process id.
        try {
            running = isProcessRunning(processId);
        } catch (...) {
            running = false;  // a failed check counts as not running
        }
    }
    return LocalAccountData{
        .Name = account.Name,
        .DisplayName = account.DisplayName.empty() ? account.Name : account.DisplayName,
        .Pin = account.Pin,
        .ServerId = account.ServerId,
        .CharacterNumber = account.CharacterNumber,
        .ProcessId = processId,
        .IsGameRunning = running,
    };
}

// Unlike ToListEntry, an empty description stays empty, so the form does not show the name as if
// it were a stored description.
LocalAccountDataForEditMessage HostMessageFactory::ForEdit(const Account& account) {
    return LocalAccountDataForEditMessage{
        .Name = account.Name,
        .DisplayName = account.DisplayName,
        .Pin = account.Pin,
        .ServerId = account.ServerId,
        .CharacterNumber = account.CharacterNumber,
        .Password = std::string(),
    };
}

// The options are only read during the call, and the message holds its own copies of each server's
// id and name.
ServerListMessage HostMessageFactory::ServerList(const OptionsFile* options) {
    ServerListMessage message;
    if (!options) return message;
    message.Servers.reserve(options->Servers.size());
    for (const ServerInfo& server : options->Servers)
        message.Servers.push_back(ServerData{.Id = server.Id, .Name = server.Name});
    return message;
}

}  // namespace launcher::domain
