/*
 * Gives each registered type a compile-time table that ties JSON names to member pointers. Write
 * and Read in JsonMapping.h unfold a table with std::apply: writing follows the tuple's order,
 * while reading looks up each name, so the order of members in the input does not matter. A member
 * without an entry is neither written nor read, and an input name without an entry is ignored. A
 * specialisation also makes its type satisfy JsonObjectContract, which selects the object
 * overloads, so it must be visible before the type is first mapped. The tables are constants and
 * share no mutable state.
 */
#pragma once
// The object contracts of the registry: JSON names and writing order of every registered type.
#include <tuple>

#include "launcher/application/serialization/JsonContract.h"
#include "launcher/domain/CloudflareDnsAnswer.h"
#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/domain/DnsJsonAnswer.h"
#include "launcher/domain/DnsJsonResponse.h"
#include "launcher/domain/GoogleDnsAnswer.h"
#include "launcher/domain/GoogleDnsResponse.h"
#include "launcher/domain/UpdateGameSettingsMessage.h"
#include "launcher/domain/WebMessage.h"
#include "launcher/domain/GameSettingsData.h"
#include "launcher/domain/GameSettingsMessage.h"
#include "launcher/domain/FirstRunConfirmationMessage.h"
#include "launcher/domain/InvalidLocationMessage.h"
#include "launcher/domain/LocalAccountData.h"
#include "launcher/domain/LocalAccountsListMessage.h"
#include "launcher/domain/LocalAccountDataForEditMessage.h"
#include "launcher/domain/LocalAccountOperationResultMessage.h"
#include "launcher/domain/ServerData.h"
#include "launcher/domain/ServerListMessage.h"
#include "launcher/domain/UpdateProgressMessage.h"
#include "launcher/domain/UpdateStatusData.h"
#include "launcher/domain/UpdateStatusMessage.h"
#include "launcher/domain/UpdateCheckResultData.h"
#include "launcher/domain/UpdateCheckResultMessage.h"
#include "launcher/domain/UpdateCompletedData.h"
#include "launcher/domain/UpdateCompletedMessage.h"
#include "launcher/domain/UpdateCancelledMessage.h"
#include "launcher/domain/UpdateErrorMessage.h"
#include "launcher/domain/ExtraFilesFoundMessage.h"
#include "launcher/domain/InsufficientSpaceMessage.h"
#include "launcher/domain/DiskSpaceErrorMessage.h"
#include "launcher/domain/NoMirrorsAvailableMessage.h"
#include "launcher/domain/FileErrorInfo.h"
#include "launcher/domain/FileErrorsDetectedMessage.h"
#include "launcher/domain/FullCheckCompletedData.h"
#include "launcher/domain/FullCheckCompletedMessage.h"
#include "launcher/domain/DownloadSpeedLimitMessage.h"

namespace launcher::application::serialization {

// Page-to-host requests.

template <>
struct JsonContract<domain::WebMessage> {
    // Appears in read errors: input that is not an object gives "The JSON value at '$' could not
    // be converted to WebMessage."
    static constexpr const char* Name = "WebMessage";
    // One table serves the requests of every action, so no entry is required: "{}" reads
    // successfully and leaves each member at its default. Code that handles an action must
    // therefore check for itself that the members it needs arrived. The two-argument form of
    // JsonField goes through the first deduction guide and leaves Required false.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"action", &domain::WebMessage::Action},
        JsonField{"type", &domain::WebMessage::Type},
        JsonField{"email", &domain::WebMessage::Email},
        JsonField{"password", &domain::WebMessage::Password},
        JsonField{"rememberMe", &domain::WebMessage::RememberMe},
        JsonField{"accountId", &domain::WebMessage::AccountId},
        JsonField{"language", &domain::WebMessage::Language},
        JsonField{"url", &domain::WebMessage::Url},
        JsonField{"checkType", &domain::WebMessage::CheckType},
        JsonField{"files", &domain::WebMessage::Files},
        JsonField{"response", &domain::WebMessage::Response},
        JsonField{"x", &domain::WebMessage::X},
        JsonField{"y", &domain::WebMessage::Y},
        JsonField{"accountName", &domain::WebMessage::AccountName},
        JsonField{"displayName", &domain::WebMessage::DisplayName},
        JsonField{"pin", &domain::WebMessage::Pin},
        JsonField{"originalName", &domain::WebMessage::OriginalName},
        JsonField{"serverId", &domain::WebMessage::ServerId},
        JsonField{"characterNumber", &domain::WebMessage::CharacterNumber},
        JsonField{"index1", &domain::WebMessage::Index1},
        JsonField{"index2", &domain::WebMessage::Index2},
        JsonField{"confirmed", &domain::WebMessage::Confirmed},
        JsonField{"speedLimit", &domain::WebMessage::SpeedLimit});
};

// The only contract here with required members. Because both are marked, a request without its
// settings is rejected instead of being read as default settings.
template <>
struct JsonContract<domain::UpdateGameSettingsMessage> {
    static constexpr const char* Name = "UpdateGameSettingsMessage";
    // Required tests only that the name is there; a null passes this test and is then judged by
    // the Read overload of the member's type. An empty object fails with both names in table
    // order: "... was missing required properties including: 'type', 'settings'."
    static constexpr auto Fields = std::make_tuple(
        JsonField{"type", &domain::UpdateGameSettingsMessage::Type, true},
        JsonField{"settings", &domain::UpdateGameSettingsMessage::Settings, true});
};

// DNS-over-HTTPS answers: one shape, under each resolver's own names.

template <class Resolver>
struct DnsJsonNames;
// The primary template has no definition, so a new resolver tag needs its own specialisation here;
// without one, the contracts below fail to compile as soon as their Name is needed. Only the names
// used in errors differ between resolvers, not the JSON names.
template <>
struct DnsJsonNames<domain::GoogleDnsJson> {
    static constexpr const char* Answer = "GoogleDnsAnswer";
    static constexpr const char* Response = "GoogleDnsResponse";
};
template <>
struct DnsJsonNames<domain::CloudflareDnsJson> {
    static constexpr const char* Answer = "CloudflareDnsAnswer";
    static constexpr const char* Response = "CloudflareDnsResponse";
};

// A partial specialisation: one field table covers the answer type of every resolver tag, so a
// change here affects all of them at once.
template <class Resolver>
struct JsonContract<domain::DnsJsonAnswer<Resolver>> {
    static constexpr const char* Name = DnsJsonNames<Resolver>::Answer;
    // The names are those of the DNS JSON format, with TTL in capitals beside lower-case
    // neighbours, and must be kept exactly. In that format "type" is the numeric record type, for
    // example 1 for an A record and 28 for AAAA, and has nothing to do with the "type" that labels
    // page messages.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"name", &domain::DnsJsonAnswer<Resolver>::Name},
        JsonField{"type", &domain::DnsJsonAnswer<Resolver>::Type},
        JsonField{"TTL", &domain::DnsJsonAnswer<Resolver>::Ttl},
        JsonField{"data", &domain::DnsJsonAnswer<Resolver>::Data});
};

// Works like the answer contract above, with the error name again taken from the resolver's names.
template <class Resolver>
struct JsonContract<domain::DnsJsonResponse<Resolver>> {
    static constexpr const char* Name = DnsJsonNames<Resolver>::Response;
    // Here the format capitalises both names. Status is the DNS response code: 0 means no error, 3
    // means the name does not exist. A reply without records may leave out "Answer", and as the
    // entry is not required the member then keeps its default. Other parts of a reply, such as
    // "Question", have no entry and are skipped.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"Status", &domain::DnsJsonResponse<Resolver>::Status},
        JsonField{"Answer", &domain::DnsJsonResponse<Resolver>::Answer});
};

// Payloads and host-to-page messages.

template <>
struct JsonContract<domain::GameSettingsData> {
    static constexpr const char* Name = "GameSettingsData";
    // This table is used twice: for the settings object itself and, through tuple_cat, as the
    // first part of GameSettingsMessage. Renaming, adding or reordering an entry changes both JSON
    // shapes.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"showFps", &domain::GameSettingsData::ShowFps},
        JsonField{"extendZoom", &domain::GameSettingsData::ExtendZoom},
        JsonField{"showArmorEnchant", &domain::GameSettingsData::ShowArmorEnchant},
        JsonField{"showWeaponEffects", &domain::GameSettingsData::ShowWeaponEffects},
        JsonField{"showWeaponEnchant", &domain::GameSettingsData::ShowWeaponEnchant},
        JsonField{"showSoulshot", &domain::GameSettingsData::ShowSoulshot},
        JsonField{"showVideos", &domain::GameSettingsData::ShowVideos},
        JsonField{"useYebis", &domain::GameSettingsData::UseYebis},
        JsonField{"showNickInTitle", &domain::GameSettingsData::ShowNickInTitle},
        JsonField{"noTaskbarGroup", &domain::GameSettingsData::NoTaskbarGroup});
};

// Must stay below the GameSettingsData contract, whose Fields it needs as a finished constant.
template <>
struct JsonContract<domain::GameSettingsMessage> {
    static constexpr const char* Name = "GameSettingsMessage";
    // Joins the ten settings entries and "type" into one flat object of eleven members: the
    // settings stand beside "type", not under a nested "data". The borrowed pointers point into
    // GameSettingsData, and applying them to a GameSettingsMessage compiles only because the
    // message derives from that type.
    static constexpr auto Fields =
        std::tuple_cat(JsonContract<domain::GameSettingsData>::Fields,
                       std::make_tuple(JsonField{"type", &domain::GameSettingsMessage::Type}));
};

// The path stands directly in the message; there is no "data" wrapper as in the update status
// messages.
template <>
struct JsonContract<domain::FirstRunConfirmationMessage> {
    static constexpr const char* Name = "FirstRunConfirmationMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"installPath", &domain::FirstRunConfirmationMessage::InstallPath},
        JsonField{"type", &domain::FirstRunConfirmationMessage::Type});
};

// Uses "currentPath" where the first-run message uses "installPath", so the page cannot read both
// messages through one key.
template <>
struct JsonContract<domain::InvalidLocationMessage> {
    static constexpr const char* Name = "InvalidLocationMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"currentPath", &domain::InvalidLocationMessage::CurrentPath},
        JsonField{"type", &domain::InvalidLocationMessage::Type});
};

// An element or payload, not a message of its own, so it has no "type" entry.
template <>
struct JsonContract<domain::LocalAccountData> {
    static constexpr const char* Name = "LocalAccountData";
    // There is no password entry, so writing an account through this table does not send one; the
    // edit message below does. Beside the stored details it carries the running state, "processId"
    // and "isGameRunning". The qualified &LocalAccountData::Name is the account's member, not the
    // contract's own Name constant.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"name", &domain::LocalAccountData::Name},
        JsonField{"displayName", &domain::LocalAccountData::DisplayName},
        JsonField{"pin", &domain::LocalAccountData::Pin},
        JsonField{"serverId", &domain::LocalAccountData::ServerId},
        JsonField{"characterNumber", &domain::LocalAccountData::CharacterNumber},
        JsonField{"processId", &domain::LocalAccountData::ProcessId},
        JsonField{"isGameRunning", &domain::LocalAccountData::IsGameRunning});
};

// The accounts sit under "accounts" because a message is an object with a "type", not a bare
// array.
template <>
struct JsonContract<domain::LocalAccountsListMessage> {
    static constexpr const char* Name = "LocalAccountsListMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"accounts", &domain::LocalAccountsListMessage::Accounts},
        JsonField{"type", &domain::LocalAccountsListMessage::Type});
};

// Repeats the first five entries of LocalAccountData, then adds "password" in place of the running
// state. The lists are written out separately, so a new account detail has to be added to both
// where both need it.
template <>
struct JsonContract<domain::LocalAccountDataForEditMessage> {
    static constexpr const char* Name = "LocalAccountDataForEditMessage";
    // The only host-to-page table with a password: the written text contains it, so that text must
    // not be logged.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"name", &domain::LocalAccountDataForEditMessage::Name},
        JsonField{"displayName", &domain::LocalAccountDataForEditMessage::DisplayName},
        JsonField{"pin", &domain::LocalAccountDataForEditMessage::Pin},
        JsonField{"serverId", &domain::LocalAccountDataForEditMessage::ServerId},
        JsonField{"characterNumber", &domain::LocalAccountDataForEditMessage::CharacterNumber},
        JsonField{"password", &domain::LocalAccountDataForEditMessage::Password},
        JsonField{"type", &domain::LocalAccountDataForEditMessage::Type});
};

// One result shape for success and failure. A member that is an empty std::optional is left out
// instead of being written as null, so the page must be ready for a missing key wherever the
// member's type is optional.
template <>
struct JsonContract<domain::LocalAccountOperationResultMessage> {
    static constexpr const char* Name = "LocalAccountOperationResultMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"success", &domain::LocalAccountOperationResultMessage::Success},
        JsonField{"error", &domain::LocalAccountOperationResultMessage::Error},
        JsonField{"errorDetails", &domain::LocalAccountOperationResultMessage::ErrorDetails},
        JsonField{"accountName", &domain::LocalAccountOperationResultMessage::AccountName},
        JsonField{"type", &domain::LocalAccountOperationResultMessage::Type});
};

// Another payload without "type"; it has only the two values "id" and "name".
template <>
struct JsonContract<domain::ServerData> {
    static constexpr const char* Name = "ServerData";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"id", &domain::ServerData::Id},
        JsonField{"name", &domain::ServerData::Name});
};

// Same layout as the accounts list: one named collection, then "type".
template <>
struct JsonContract<domain::ServerListMessage> {
    static constexpr const char* Name = "ServerListMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"servers", &domain::ServerListMessage::Servers},
        JsonField{"type", &domain::ServerListMessage::Type});
};

// Carries both "messageType" and "type", mapped to two different members. They are separate keys
// for the page, so neither can stand in for the other.
template <>
struct JsonContract<domain::UpdateProgressMessage> {
    static constexpr const char* Name = "UpdateProgressMessage";
    // The names come in near pairs that are easy to swap: "currentFile" and "currentFileName" are
    // different members, and "currentFileBytes" with "currentFileTotalBytes" is separate from
    // "bytesDownloaded" with "totalBytes". A swap between members of the same type would still
    // compile.
    static constexpr auto Fields = std::make_tuple(
        JsonField{"messageType", &domain::UpdateProgressMessage::MessageType},
        JsonField{"status", &domain::UpdateProgressMessage::Status},
        JsonField{"currentFile", &domain::UpdateProgressMessage::CurrentFile},
        JsonField{"totalFiles", &domain::UpdateProgressMessage::TotalFiles},
        JsonField{"currentFileName", &domain::UpdateProgressMessage::CurrentFileName},
        JsonField{"currentFileBytes", &domain::UpdateProgressMessage::CurrentFileBytes},
        JsonField{"currentFileTotalBytes", &domain::UpdateProgressMessage::CurrentFileTotalBytes},
        JsonField{"isPaused", &domain::UpdateProgressMessage::IsPaused},
        JsonField{"bytesDownloaded", &domain::UpdateProgressMessage::BytesDownloaded},
        JsonField{"totalBytes", &domain::UpdateProgressMessage::TotalBytes},
        JsonField{"downloadSpeed", &domain::UpdateProgressMessage::DownloadSpeed},
        JsonField{"unpackQueueSize", &domain::UpdateProgressMessage::UnpackQueueSize},
        JsonField{"type", &domain::UpdateProgressMessage::Type});
};

// Payload for the message below, which nests it under "data" and adds the "type" that this object
// lacks.
template <>
struct JsonContract<domain::UpdateStatusData> {
    static constexpr const char* Name = "UpdateStatusData";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"isRunning", &domain::UpdateStatusData::IsRunning},
        JsonField{"currentVersion", &domain::UpdateStatusData::CurrentVersion},
        JsonField{"latestVersion", &domain::UpdateStatusData::LatestVersion},
        JsonField{"isUpdateAvailable", &domain::UpdateStatusData::IsUpdateAvailable});
};

// Unlike GameSettingsMessage, the payload stays a nested object. A misfit inside it is therefore
// reported with both steps, for example at '$.data.isRunning'.
template <>
struct JsonContract<domain::UpdateStatusMessage> {
    static constexpr const char* Name = "UpdateStatusMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"data", &domain::UpdateStatusMessage::Data},
        JsonField{"type", &domain::UpdateStatusMessage::Type});
};

// The two results stay apart as "missing" and "corrupted"; the message that carries them adds
// nothing but "type".
template <>
struct JsonContract<domain::UpdateCheckResultData> {
    static constexpr const char* Name = "UpdateCheckResultData";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"missing", &domain::UpdateCheckResultData::Missing},
        JsonField{"corrupted", &domain::UpdateCheckResultData::Corrupted});
};

template <>
struct JsonContract<domain::UpdateCheckResultMessage> {
    static constexpr const char* Name = "UpdateCheckResultMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"data", &domain::UpdateCheckResultMessage::Data},
        JsonField{"type", &domain::UpdateCheckResultMessage::Type});
};

// A single entry still needs make_tuple, since std::apply unpacks a tuple and not a lone
// JsonField.
template <>
struct JsonContract<domain::UpdateCompletedData> {
    static constexpr const char* Name = "UpdateCompletedData";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"success", &domain::UpdateCompletedData::Success});
};

// Writes the shape {"data":{"success":true},"type":...}. The full-check message further down has
// the same shape, so only "type" tells the two apart.
template <>
struct JsonContract<domain::UpdateCompletedMessage> {
    static constexpr const char* Name = "UpdateCompletedMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"data", &domain::UpdateCompletedMessage::Data},
        JsonField{"type", &domain::UpdateCompletedMessage::Type});
};

// Has no payload: the "type" alone is the whole message.
template <>
struct JsonContract<domain::UpdateCancelledMessage> {
    static constexpr const char* Name = "UpdateCancelledMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"type", &domain::UpdateCancelledMessage::Type});
};

// The error stands at the top level of the message, not inside a "data" object.
template <>
struct JsonContract<domain::UpdateErrorMessage> {
    static constexpr const char* Name = "UpdateErrorMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"error", &domain::UpdateErrorMessage::Error},
        JsonField{"type", &domain::UpdateErrorMessage::Type});
};

// Uses the key "files", as WebMessage does for the opposite direction; the two entries are
// independent and map to different types.
template <>
struct JsonContract<domain::ExtraFilesFoundMessage> {
    static constexpr const char* Name = "ExtraFilesFoundMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"files", &domain::ExtraFilesFoundMessage::Files},
        JsonField{"type", &domain::ExtraFilesFoundMessage::Type});
};

// Gives the sizes as separate values, with no ready-made text as in DiskSpaceErrorMessage.
template <>
struct JsonContract<domain::InsufficientSpaceMessage> {
    static constexpr const char* Name = "InsufficientSpaceMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"requiredSize", &domain::InsufficientSpaceMessage::RequiredSize},
        JsonField{"missingSize", &domain::InsufficientSpaceMessage::MissingSize},
        JsonField{"drivePath", &domain::InsufficientSpaceMessage::DrivePath},
        JsonField{"type", &domain::InsufficientSpaceMessage::Type});
};

// Shares "drivePath" with the message above but describes the problem with a text and a file name
// instead of sizes.
template <>
struct JsonContract<domain::DiskSpaceErrorMessage> {
    static constexpr const char* Name = "DiskSpaceErrorMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"message", &domain::DiskSpaceErrorMessage::Message},
        JsonField{"fileName", &domain::DiskSpaceErrorMessage::FileName},
        JsonField{"drivePath", &domain::DiskSpaceErrorMessage::DrivePath},
        JsonField{"type", &domain::DiskSpaceErrorMessage::Type});
};

// "errorType" here belongs to the whole message; FileErrorInfo has an entry of the same name for a
// single file.
template <>
struct JsonContract<domain::NoMirrorsAvailableMessage> {
    static constexpr const char* Name = "NoMirrorsAvailableMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"message", &domain::NoMirrorsAvailableMessage::Message},
        JsonField{"errorType", &domain::NoMirrorsAvailableMessage::ErrorType},
        JsonField{"version", &domain::NoMirrorsAvailableMessage::Version},
        JsonField{"type", &domain::NoMirrorsAvailableMessage::Type});
};

// Describes one file and has no "type" of its own. If a member is an optional without a value, its
// key is missing from the text, not null.
template <>
struct JsonContract<domain::FileErrorInfo> {
    static constexpr const char* Name = "FileErrorInfo";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"fileName", &domain::FileErrorInfo::FileName},
        JsonField{"errorType", &domain::FileErrorInfo::ErrorType},
        JsonField{"httpStatusCode", &domain::FileErrorInfo::HttpStatusCode});
};

// Combines one overall "message" with the details under "fileErrors"; the singular "fileName"
// occurs only inside the details.
template <>
struct JsonContract<domain::FileErrorsDetectedMessage> {
    static constexpr const char* Name = "FileErrorsDetectedMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"message", &domain::FileErrorsDetectedMessage::Message},
        JsonField{"fileErrors", &domain::FileErrorsDetectedMessage::FileErrors},
        JsonField{"type", &domain::FileErrorsDetectedMessage::Type});
};

// Has the same single entry as UpdateCompletedData but is a separate type with its own contract,
// so either can gain members without changing the other.
template <>
struct JsonContract<domain::FullCheckCompletedData> {
    static constexpr const char* Name = "FullCheckCompletedData";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"success", &domain::FullCheckCompletedData::Success});
};

template <>
struct JsonContract<domain::FullCheckCompletedMessage> {
    static constexpr const char* Name = "FullCheckCompletedMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"data", &domain::FullCheckCompletedMessage::Data},
        JsonField{"type", &domain::FullCheckCompletedMessage::Type});
};

// Uses the same key, "speedLimit", as the entry in WebMessage, so the page sends and receives the
// limit under one name. Renaming it here alone would split the two directions.
template <>
struct JsonContract<domain::DownloadSpeedLimitMessage> {
    static constexpr const char* Name = "DownloadSpeedLimitMessage";
    static constexpr auto Fields = std::make_tuple(
        JsonField{"speedLimit", &domain::DownloadSpeedLimitMessage::SpeedLimit},
        JsonField{"type", &domain::DownloadSpeedLimitMessage::Type});
};

}  // namespace launcher::application::serialization
