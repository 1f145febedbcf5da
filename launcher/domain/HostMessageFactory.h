#pragma once
#include <cstdint>
#include <functional>

#include "launcher/domain/Account.h"
#include "launcher/domain/DiskSpaceErrorEventArgs.h"
#include "launcher/domain/DiskSpaceErrorMessage.h"
#include "launcher/domain/ExtraFilesFoundEventArgs.h"
#include "launcher/domain/ExtraFilesFoundMessage.h"
#include "launcher/domain/FileErrorsDetectedEventArgs.h"
#include "launcher/domain/FileErrorsDetectedMessage.h"
#include "launcher/domain/InsufficientSpaceEventArgs.h"
#include "launcher/domain/InsufficientSpaceMessage.h"
#include "launcher/domain/LocalAccountData.h"
#include "launcher/domain/LocalAccountDataForEditMessage.h"
#include "launcher/domain/NoMirrorsAvailableEventArgs.h"
#include "launcher/domain/NoMirrorsAvailableMessage.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/domain/ServerListMessage.h"
#include "launcher/domain/UpdateProgress.h"
#include "launcher/domain/UpdateProgressMessage.h"

namespace launcher::domain {

// Builds host-to-page messages from the engine's records and the stored accounts, value for
// value; nothing is rounded, scaled or checked.
class HostMessageFactory {
public:
    static UpdateProgressMessage FromProgress(const UpdateProgress& report);
    // The report sent instead of a run when game updates are switched off.
    static UpdateProgressMessage SkippedUpdateProgress();

    static ExtraFilesFoundMessage FromEvent(const ExtraFilesFoundEventArgs& args);
    // Sizes as ByteSizeFormatter texts with the user's decimal separator (a text for the player).
    static InsufficientSpaceMessage FromEvent(const InsufficientSpaceEventArgs& args, char decimalSeparator = '.');
    static DiskSpaceErrorMessage FromEvent(const DiskSpaceErrorEventArgs& args);
    static NoMirrorsAvailableMessage FromEvent(const NoMirrorsAvailableEventArgs& args);
    static FileErrorsDetectedMessage FromEvent(const FileErrorsDetectedEventArgs& args);

    // A list entry: an empty description shows the name. The process id is read once; the game
    // counts as running when it is above 0 and isProcessRunning(id) says so (never asked for 0).
    static LocalAccountData ToListEntry(const Account& account,
                                        const std::function<bool(int64_t processId)>& isProcessRunning);
    // The edit form's values: the description as stored, the password always empty.
    static LocalAccountDataForEditMessage ForEdit(const Account& account);
    // The servers of the current options file in its order; none loaded gives an empty list.
    static ServerListMessage ServerList(const OptionsFile* options);
};

}  // namespace launcher::domain
