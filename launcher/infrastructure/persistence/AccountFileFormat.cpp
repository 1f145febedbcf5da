/*
 * Converts a list of accounts to one big-endian byte string and back. Writing runs from Write
 * through Serialize, which checks the keys and the whole list before it emits a byte, to an atomic
 * file replacement. Reading runs from Read through a buffered stream over the opened file to
 * Parse, which must take the fields in exactly the order Serialize emits them. Names are encrypted
 * and decrypted on the way with the shared credentials, while password forms pass through as they
 * are.
 */
#include "launcher/infrastructure/persistence/AccountFileFormat.h"

#include <istream>
#include <streambuf>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"

namespace launcher::infrastructure::persistence {

namespace {

// Exactly `count` bytes (count already checked against its bound), or the end-of-data failure.
std::string ReadExact(std::istream& input, std::size_t count) {
    std::string bytes(count, '\0');
    // A zero count never touches the stream, so an empty field succeeds even at the end of the
    // data. A short read sets the fail state, and the partly filled string is dropped by the
    // throw.
    if (count > 0 && !input.read(bytes.data(), static_cast<std::streamsize>(count))) {
        throw core::FormatError(std::string(AccountFileFormat::EndOfStreamMessage));
    }
    return bytes;
}

// Reads an open file in pieces for the stream the records are parsed from.
class FileBuffer : public std::streambuf {
public:
    // Only a reference is kept, so the file must outlive this buffer.
    explicit FileBuffer(ini::RegularFile& file) : _file(file) {}

protected:
    // Called by the stream once the buffered bytes are used up. It refills the buffer and returns
    // the first byte without consuming it; to_int_type turns byte 0xFF into 255, which keeps it
    // distinct from the end-of-file value.
    int_type underflow() override {
        const std::size_t count = _file.Read(_buffer);
        if (count == 0) return traits_type::eof();
        setg(_buffer, _buffer, _buffer + count);
        return traits_type::to_int_type(_buffer[0]);
    }

private:
    ini::RegularFile& _file;
    char _buffer[16384];
};

}  // namespace

AccountFileFormat::AccountFileFormat(std::shared_ptr<const AccountCredentials> credentials, logging::Logger logger)
    : _credentials(std::move(credentials)), _logger(std::move(logger)) {
    // The member is tested because the parameter has already been moved from. The other methods
    // dereference it without a check.
    if (!_credentials) throw core::ArgumentNullError("credentials", "Value cannot be null.");
}

void AccountFileFormat::WriteInt32BigEndian(std::string& output, std::int32_t value) {
    // Shifting the unsigned form gives the two's complement bytes: 258 becomes 00 00 01 02 and -1
    // becomes FF FF FF FF.
    const auto u = static_cast<std::uint32_t>(value);
    output.push_back(static_cast<char>((u >> 24) & 0xFF));
    output.push_back(static_cast<char>((u >> 16) & 0xFF));
    output.push_back(static_cast<char>((u >> 8) & 0xFF));
    output.push_back(static_cast<char>(u & 0xFF));
}

std::int32_t AccountFileFormat::ReadInt32BigEndian(std::istream& input) {
    const std::string b = ReadExact(input, 4);
    // Each char passes through uint8_t first, because a negative char such as 0x80 would otherwise
    // spread its sign over the higher bytes.
    const std::uint32_t u = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[0])) << 24) |
                            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[1])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[2])) << 8) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[3]));
    return static_cast<std::int32_t>(u);
}

void AccountFileFormat::WriteQString(std::string& output, std::string_view utf8) {
    // The length prefix counts bytes, not characters: "ab" is written as length 4 followed by 00
    // 61 00 62.
    const std::string bytes = core::Utf8::ToUtf16Be(utf8);
    WriteInt32BigEndian(output, static_cast<std::int32_t>(bytes.size()));
    output += bytes;
}

std::string AccountFileFormat::ReadQString(std::istream& input) {
    const std::int32_t length = ReadInt32BigEndian(input);
    // The bound must be tested before ReadExact allocates. 512 bytes are 256 UTF-16 units, the
    // same limit CheckStorable applies.
    if (length < 0 || length > MaxStringBytes) {
        throw core::FormatError("Invalid QString byte length: " + std::to_string(length));
    }
    if (length == 0) return {};
    return core::Utf8::FromUtf16Be(ReadExact(input, static_cast<std::size_t>(length)));
}

void AccountFileFormat::WriteQByteArray(std::string& output, std::span<const std::uint8_t> bytes) {
    WriteInt32BigEndian(output, static_cast<std::int32_t>(bytes.size()));
    output.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> AccountFileFormat::ReadQByteArray(std::istream& input) {
    const std::int32_t length = ReadInt32BigEndian(input);
    // Zero is allowed and gives an empty vector, which is how an account without a password reads
    // back.
    if (length < 0 || length > MaxByteArrayLength) {
        throw core::FormatError("Invalid QByteArray length: " + std::to_string(length));
    }
    const std::string bytes = ReadExact(input, static_cast<std::size_t>(length));
    return {bytes.begin(), bytes.end()};
}

void AccountFileFormat::CheckStorable(const domain::Account& account) {
    // Code units are counted rather than characters, so a character outside the basic plane takes
    // two of the 256.
    if (core::Utf8::ToUtf16(account.DisplayName).size() > MaxTextUnits) {
        throw core::ArgumentError("account", "The display name is too long (at most 256 UTF-16 code units)");
    }
    if (core::Utf8::ToUtf16(account.Pin).size() > MaxTextUnits) {
        throw core::ArgumentError("account", "The PIN is too long (at most 256 UTF-16 code units)");
    }
    // The encrypted name is padded to a multiple of 8, so 1023 bytes become 1024, the longest byte
    // array the reader accepts.
    if (account.Name.size() > MaxNameBytes) {
        throw core::ArgumentError("account", "The account name is too long (at most 1023 bytes of UTF-8)");
    }
    // This field is already encrypted, so its stored size is compared with the reader's limit
    // directly.
    if (account.PasswordHashed.size() > static_cast<std::size_t>(MaxByteArrayLength)) {
        throw core::ArgumentError("account", "The password is too long (at most 1023 bytes of UTF-8)");
    }
}

AccountList AccountFileFormat::Read(const std::filesystem::path& path, const ini::RegularFile::Rules& rules,
                                    const core::CancellationToken&) const {
    // Reading is not cancelled: a first load cut short would count as a failed one. It cannot
    // block either: the file is checked to be a regular one before the first read.
    ini::RegularFile file = ini::RegularFile::Open(path, rules);
    FileBuffer buffer(file);
    std::istream input(&buffer);
    // Without this mask the stream would swallow the exception and ReadExact would report it as
    // data that ended early. The fail state is left out, so a short file still reaches ReadExact's
    // own error.
    input.exceptions(std::ios::badbit);  // a read error leaves as the file's IoError
    return Parse(input, path);
}

AccountList AccountFileFormat::Read(const std::filesystem::path& path, const core::CancellationToken& token) const {
    return Read(path, ini::RegularFile::Rules(), token);
}

AccountList AccountFileFormat::Parse(std::istream& input, const std::filesystem::path& pathForLog) const {
    const std::int32_t version = ReadInt32BigEndian(input);
    // An unknown version returns before the count is read, since nothing after it can be
    // interpreted.
    if (version != 2 && version != 3) {
        _logger.Warning("Account file format version unsupported in {Path}: got {Actual}, expected 2 or 3",
                        pathForLog.string(), version);
        return {};
    }
    const std::int32_t count = ReadInt32BigEndian(input);
    if (count < 0) throw core::FormatError("Invalid account count: " + std::to_string(count));

    AccountList accounts;  // grows record by record: the count is not trusted for a reservation
    for (std::int32_t i = 0; i < count; ++i) {
        auto account = std::make_shared<domain::Account>();
        account->DisplayName = ReadQString(input);
        const auto nameForm = ReadQByteArray(input);
        account->Name = _credentials->DecryptName(nameForm);
        account->PasswordHashed = ReadQByteArray(input);
        account->Pin = ReadQString(input);
        // A version 2 record ends with the PIN; reading on would consume the start of the next
        // record.
        if (version == 3) {
            account->ServerId = ReadInt32BigEndian(input);
            account->CharacterNumber = ReadInt32BigEndian(input);
        }
        accounts.push_back(std::move(account));
    }
    return accounts;
}

// Asking for the key matters most for an empty list: no name would be encrypted then, so nothing
// else would raise on missing keys.
std::string AccountFileFormat::Serialize(const AccountList& accounts) const {
    // Keys first: without them nothing may be written over a file that needs them to be read.
    (void)_credentials->BlowfishKey();
    for (const auto& account : accounts) {
        if (!account) throw core::ArgumentNullError("accounts", "Value cannot be null.");
        CheckStorable(*account);
    }
    std::string output;
    WriteInt32BigEndian(output, WrittenVersion);
    WriteInt32BigEndian(output, static_cast<std::int32_t>(accounts.size()));
    for (const auto& account : accounts) {
        WriteQString(output, account->DisplayName);
        WriteQByteArray(output, _credentials->EncryptName(account->Name));
        WriteQByteArray(output, account->PasswordHashed);
        WriteQString(output, account->Pin);
        WriteInt32BigEndian(output, account->ServerId);
        WriteInt32BigEndian(output, account->CharacterNumber);
    }
    return output;
}

void AccountFileFormat::Write(const std::filesystem::path& path, const AccountList& accounts,
                              const core::CancellationToken& token) const {
    // Serialising comes first, so an account that cannot be stored is reported even when
    // cancellation was requested as well.
    std::string bytes = Serialize(accounts);
    token.ThrowIfCancellationRequested();
    core::AtomicFile::WriteAllBytes(path, bytes, 0600);
}

}  // namespace launcher::infrastructure::persistence
