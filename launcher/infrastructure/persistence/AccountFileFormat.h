#pragma once
// "launcher.bin" and every file of the same form (backups, ".accounts" exports, the former
// launcher's "cre.gw"): a big-endian data stream of
//   int32 version (3 written; 2 or 3 read), int32 count, then count records of
//   display name (string), name form (bytes), password form (bytes), PIN (string),
//   and for version 3 server id (int32) and character number (int32).
// A string is int32 byte length + UTF-16BE; bytes are int32 length + the bytes.
// Reading is all or nothing, and no allocation is ever sized by an unchecked count.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/domain/Account.h"
#include "launcher/infrastructure/ini/RegularFile.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/AccountCredentials.h"

namespace launcher::infrastructure::persistence {

using AccountList = std::vector<std::shared_ptr<domain::Account>>;

class AccountFileFormat {
public:
    static constexpr std::int32_t WrittenVersion = 3;
    static constexpr std::int32_t MaxStringBytes = 512;
    static constexpr std::int32_t MaxByteArrayLength = 1024;
    // What an account may hold so that its record reads back.
    static constexpr std::size_t MaxTextUnits = 256;  // display name, PIN (UTF-16 code units)
    static constexpr std::size_t MaxNameBytes = 1023;  // login name (UTF-8)

    static constexpr std::string_view EndOfStreamMessage = "Unable to read beyond the end of the stream.";

    AccountFileFormat(std::shared_ptr<const AccountCredentials> credentials, logging::Logger logger);

    // The accounts of a file, in file order, each with process id 0. A version other than 2 or
    // 3 is logged as a warning and gives the empty list. Raises FormatError for a length out of
    // bounds or data that ends early, InvalidOperationError for a name form that does not
    // decrypt, FileNotFoundError when the file is missing, IoError when it breaks the rules (at
    // least: a regular file; a FIFO, device or folder is refused at once) or cannot be read. The
    // token is not consulted: only lock waits and the final write are cancellable.
    AccountList Read(const std::filesystem::path& path, const ini::RegularFile::Rules& rules,
                     const core::CancellationToken& token = {}) const;
    // A file chosen by the user (an import): any regular file, reached through links too.
    AccountList Read(const std::filesystem::path& path, const core::CancellationToken& token = {}) const;
    AccountList Parse(std::istream& input, const std::filesystem::path& pathForLog) const;

    // The version-3 bytes of the list. Raises ArgumentError, before anything is produced, for an
    // account that would not read back (CheckStorable).
    std::string Serialize(const AccountList& accounts) const;
    // Replaces the file atomically with mode 0600. The token is checked before the file is
    // touched: a cancelled write leaves the old file whole.
    void Write(const std::filesystem::path& path, const AccountList& accounts,
               const core::CancellationToken& token = {}) const;

    // Raises ArgumentError ("account") when a field lies beyond what the reader accepts.
    static void CheckStorable(const domain::Account& account);

    static void WriteInt32BigEndian(std::string& output, std::int32_t value);
    static std::int32_t ReadInt32BigEndian(std::istream& input);
    static void WriteQString(std::string& output, std::string_view utf8);
    static std::string ReadQString(std::istream& input);
    static void WriteQByteArray(std::string& output, std::span<const std::uint8_t> bytes);
    static std::vector<std::uint8_t> ReadQByteArray(std::istream& input);

private:
    std::shared_ptr<const AccountCredentials> _credentials;
    logging::Logger _logger;
};

}  // namespace launcher::infrastructure::persistence
