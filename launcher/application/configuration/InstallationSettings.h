#pragma once
// The values an installation supplies: service host names, credential keys, the log scramble
// table, the DNS-over-HTTPS resolvers, an extra CA file and the self-update publisher key.
// They come from one INI file beside the executable, read once at start-up before logging.
// Nothing here prints a value: there is no stream operator or ToString on purpose, and the
// problems found while loading name the key and the reason only.
//
// A missing or malformed key is absent (the getter returns nullopt or an empty text): the
// feature that needs it refuses to work and logs why. No value is built into the code.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::application::configuration {

class InstallationSettings {
public:
    static constexpr std::string_view FileName = "launcher-installation.ini";
    static constexpr std::string_view SectionName = "Installation";
    // A larger file is refused unread: a real one is a few kilobytes, and reading a huge line
    // would cost several times its size in memory.
    static constexpr std::uintmax_t MaxFileBytes = 1024 * 1024;

    // Key names in the file.
    static constexpr std::string_view UpdateServerDomainKey = "UpdateServerDomain";
    static constexpr std::string_view LauncherStartUrlKey = "LauncherStartUrl";
    static constexpr std::string_view BunnyCdnAccessKeyKey = "BunnyCdnAccessKey";
    static constexpr std::string_view BlowfishKeyKey = "BlowfishKey";
    static constexpr std::string_view AccountCredentialsXorKey1Key = "AccountCredentialsXorKey1";
    static constexpr std::string_view AccountCredentialsXorKey2Key = "AccountCredentialsXorKey2";
    static constexpr std::string_view LogScrambleTableKey = "LogScrambleTable";
    static constexpr std::string_view GoogleDnsUrlKey = "GoogleDnsUrl";
    static constexpr std::string_view CloudflareDnsUrlKey = "CloudflareDnsUrl";
    static constexpr std::string_view Quad9DnsUrlKey = "Quad9DnsUrl";
    static constexpr std::string_view AdGuardDnsUrlKey = "AdGuardDnsUrl";
    static constexpr std::string_view ExtraCaFileKey = "ExtraCaFile";
    static constexpr std::string_view SelfUpdatePublisherKeyKey = "SelfUpdatePublisherKey";

    using ScrambleTable = std::array<uint8_t, 256>;
    using PublisherKey = std::array<uint8_t, 32>;  // raw Ed25519 public key

    // Something the loader refused or missed; never holds a value.
    struct Problem {
        bool IsError = false;  // false: a warning
        std::string Key;       // the key concerned; empty for the file as a whole
        std::string Reason;    // e.g. "must be 16 upper-case hexadecimal digits"
    };

    // Values as they stand. Every text setter checks the form and raises ArgumentError (naming
    // the key, never the value) on a bad one; tests and tools build settings this way.
    InstallationSettings() = default;

    // Reads the file. A missing, unreadable or too large file, or any key that fails its check,
    // is recorded in Problems() and left absent; Load itself never fails.
    static InstallationSettings Load(const std::filesystem::path& path);
    // The same for INI text already read (relative ExtraCaFile paths are taken from baseFolder).
    static InstallationSettings Parse(std::string_view iniText, const std::filesystem::path& baseFolder);
    // The installation file beside the running executable.
    static std::filesystem::path DefaultPath();

    const std::string& UpdateServerDomain() const noexcept { return _updateServerDomain; }
    const std::string& LauncherStartUrl() const noexcept { return _launcherStartUrl; }
    // Empty when the installation has none: mirror requests then go without the header.
    const std::string& BunnyCdnAccessKey() const noexcept { return _bunnyCdnAccessKey; }
    const std::optional<std::string>& BlowfishKey() const noexcept { return _blowfishKey; }
    const std::optional<int32_t>& AccountCredentialsXorKey1() const noexcept { return _xorKey1; }
    const std::optional<int32_t>& AccountCredentialsXorKey2() const noexcept { return _xorKey2; }
    const std::optional<ScrambleTable>& LogScrambleTable() const noexcept { return _logScrambleTable; }
    // Base addresses of the resolvers (https only); empty when not set.
    const std::string& GoogleDnsUrl() const noexcept { return _googleDnsUrl; }
    const std::string& CloudflareDnsUrl() const noexcept { return _cloudflareDnsUrl; }
    const std::string& Quad9DnsUrl() const noexcept { return _quad9DnsUrl; }
    const std::string& AdGuardDnsUrl() const noexcept { return _adGuardDnsUrl; }
    // An absolute path to a PEM file of extra trusted CA certificates; nullopt for none.
    const std::optional<std::filesystem::path>& ExtraCaFile() const noexcept { return _extraCaFile; }
    const std::optional<PublisherKey>& SelfUpdatePublisherKey() const noexcept { return _publisherKey; }

    // Where the values came from (empty when built in code) and what was wrong with them.
    const std::filesystem::path& SourcePath() const noexcept { return _sourcePath; }
    const std::vector<Problem>& Problems() const noexcept { return _problems; }

    InstallationSettings& SetUpdateServerDomain(std::string value);
    InstallationSettings& SetLauncherStartUrl(std::string value);
    InstallationSettings& SetBunnyCdnAccessKey(std::string value);
    InstallationSettings& SetBlowfishKey(std::string value);
    InstallationSettings& SetAccountCredentialsXorKey1(int32_t value);
    InstallationSettings& SetAccountCredentialsXorKey2(int32_t value);
    InstallationSettings& SetLogScrambleTable(const ScrambleTable& value);
    InstallationSettings& SetGoogleDnsUrl(std::string value);
    InstallationSettings& SetCloudflareDnsUrl(std::string value);
    InstallationSettings& SetQuad9DnsUrl(std::string value);
    InstallationSettings& SetAdGuardDnsUrl(std::string value);
    InstallationSettings& SetExtraCaFile(std::filesystem::path value);
    InstallationSettings& SetSelfUpdatePublisherKey(const PublisherKey& value);

private:
    std::string _updateServerDomain;
    std::string _launcherStartUrl;
    std::string _bunnyCdnAccessKey;
    std::optional<std::string> _blowfishKey;
    std::optional<int32_t> _xorKey1;
    std::optional<int32_t> _xorKey2;
    std::optional<ScrambleTable> _logScrambleTable;
    std::string _googleDnsUrl;
    std::string _cloudflareDnsUrl;
    std::string _quad9DnsUrl;
    std::string _adGuardDnsUrl;
    std::optional<std::filesystem::path> _extraCaFile;
    std::optional<PublisherKey> _publisherKey;
    std::filesystem::path _sourcePath;
    std::vector<Problem> _problems;
};

}  // namespace launcher::application::configuration
